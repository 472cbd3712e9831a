// The VXI-11 transport: record framing on our own sockets, libtirpc's XDR for the messages,
// and each procedure answered, or left waiting on a timer, without holding up other clients.
#include "transports/vxi11/Vxi11Transport.h"

#include "instrument/MessageTerminator.h"
#include "instrument/ScpiSession.h"
#include "instrument/StatusBits.h"
#include "transports/ClientSocketOptions.h"
#include "transports/SocketAddress.h"
#include "transports/vxi11/RpcMessages.h"
#include "transports/vxi11/RpcRecordReader.h"
#include "transports/vxi11/Vxi11Rpc.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

namespace {

// The protocol's error codes, as its clients report them.
constexpr long noError = 0;
constexpr long errorDeviceNotAccessible = 3;
constexpr long errorInvalidLink = 4;
constexpr long errorChannelNotEstablished = 6;
constexpr long errorNotSupported = 8;
constexpr long errorOutOfResources = 9;
constexpr long errorLockedByAnother = 11;
constexpr long errorNoLockHeld = 12;
constexpr long errorIoTimeout = 15;
constexpr long errorAbort = 23;

// Device_Flags and the reasons a read ends.
constexpr long flagWaitLock = 0x01;
constexpr long flagEnd = 0x08;
constexpr long flagTermCharSet = 0x80;
constexpr long reasonRequestCount = 0x01;
constexpr long reasonTermChar = 0x02;
constexpr long reasonEnd = 0x04;

// How a waiting call comes back: afresh (the lock came free), or to be ended.
constexpr int endingNone = 0;
constexpr int endingTimedOut = 1;
constexpr int endingAborted = 2;
// What a call waits for.
constexpr int waitForReply = 0;
constexpr int waitForLock = 1;

// The size of one recv and also the least sent prefix worth cutting from a connection's output, so
// a change here affects both Receive and Send.
constexpr std::size_t readChunk = 16 * 1024;
// How long a listener rests after the process ran out of descriptors or memory.
constexpr std::chrono::seconds acceptPause{1};
// Room for an RPC header, credentials and the arguments' own fields around the data.
constexpr std::size_t recordOverhead = 4 * 1024;

// "inst0", "INST1": the instrument names clients open; this server is one instrument.
bool IsInstrumentName(const char* name) {
    // A null name becomes the empty string and fails the length test below. At least one digit
    // must follow the four letters: "inst" is refused, "INST12" passes, and "inst0,1" fails on its
    // comma.
    const std::string text = name == nullptr ? "" : name;
    if (text.size() < 5 || !std::equal(text.begin(), text.begin() + 4, "inst", [](char a, char b) {
            // The cast matters: tolower and isdigit are undefined for a negative char. Just the
            // client's letter is lowered, as the literal is lower case already.
            return std::tolower(static_cast<unsigned char>(a)) == b;
        })) {
        return false;
    }
    return std::all_of(text.begin() + 4, text.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// Turns rpcgen's typed routine into the generic one libtirpc takes. The cast drops the type, so
// the result passed beside it must be of the type the routine encodes; the compiler no longer
// checks that.
template <typename Result> xdrproc_t Routine(bool_t (*routine)(XDR*, Result*)) {
    return reinterpret_cast<xdrproc_t>(routine);
}

} // namespace

// Held by unique_ptr in m_connections, so its address stays the same while the vector grows or
// shrinks. The socket's watcher, the wait timer and the connection's links all keep that plain
// address.
struct Vxi11Transport::Connection {
    Connection(Channel whichChannel, std::size_t maxRecordBytes)
        : channel(whichChannel), reader(maxRecordBytes) {}

    OwnedDescriptor socket;
    Channel channel;
    std::string peer;
    RpcRecordReader reader;
    // Record-marked replies in the order they were made. The first sent bytes have already gone to
    // the socket; the rest is what Unsent counts.
    std::string output;
    std::size_t sent = 0;
    // The call left waiting (for a reply or for the lock): nothing after it is served until
    // it is answered, as the client awaits it before its next call on this connection.
    std::optional<std::string> waitingRecord;
    int waitReason = waitForReply;
    // The id of the link whose call waits, by which an abort or a finished message finds it. It is
    // 0 for a create_link waiting for the lock, which has no link yet; no link gets the id 0.
    long waitLink = 0;
    // Set when the call first waits and handed back to it on each resume, so being woken early
    // does not lengthen its timeout.
    EventLoop::Clock::time_point waitDeadline;
    std::optional<EventLoop::TimerId> waitTimer;
    // Set by Drop in place of destroying the object, since callers up the stack still hold
    // references to it. RemoveDropped erases it later.
    bool gone = false;

    std::size_t Unsent() const { return output.size() - sent; }
};

// Owned by m_links, whichever connection opened it. The plain pointer to the connection stays
// valid because Drop erases a connection's links before RemoveDropped can destroy the connection.
struct Vxi11Transport::Link {
    long id = 0;
    Connection* connection = nullptr;
    std::unique_ptr<ScpiSession> session;
    // The writes of a message not yet ended.
    std::string input;
    // Once set, later writes of the same message are thrown away too, so its tail is not run as a
    // command of its own. Running the message or a device clear resets it.
    bool inputTooLong = false;
    // A whole message written and not yet run: it runs once its write has been answered.
    bool messageDue = false;
    // The last message's replies, and how much of them was read.
    std::string reply;
    // An offset into reply, so one reply can be fetched by several reads. It must go back to 0
    // whenever reply is replaced or cleared.
    std::size_t replyRead = 0;

    bool HasReply() const { return replyRead < reply.size(); }
};

// One call being answered: where it came from, and how it returns if it waited before.
struct Vxi11Transport::Call {
    explicit Call(Connection& from) : connection(from) {}

    Connection& connection;
    RpcCall rpc;
    // Only WaitOr looks at this, so a resumed call whose reply or lock has come in the meantime
    // succeeds even when it was woken by a timeout or an abort.
    int ending = endingNone;
    // Empty on a call's first run. WaitOr fills it when the call starts to wait, and Resume passes
    // it in again.
    std::optional<EventLoop::Clock::time_point> deadline;
    // Set when the call is to wait rather than be answered now.
    bool waits = false;
    int waitReason = waitForReply;
    long waitLink = 0;
    const Link* link = nullptr;
};

// The listeners are watched last, after the log line and the registration. The callbacks hold this
// object's address, so it must not move, and the destructor has to undo each watch.
Vxi11Transport::Vxi11Transport(EventLoop& loop, Instrument& instrument,
                               std::vector<OwnedDescriptor> coreListeners,
                               std::vector<OwnedDescriptor> abortListeners, std::uint16_t abortPort,
                               std::vector<AllowedNetwork> allowed, Vxi11Limits limits,
                               std::function<void(const std::string&)> log,
                               bool registerWithRpcbind)
    : m_loop(loop), m_instrument(instrument), m_coreListeners(std::move(coreListeners)),
      m_abortListeners(std::move(abortListeners)), m_abortPort(abortPort),
      m_allowed(std::move(allowed)), m_limits(limits), m_log(std::move(log)) {
    std::string addresses;
    for (const auto& listener : m_coreListeners) {
        addresses += (addresses.empty() ? "" : ", ") + LocalAddressText(listener.Get());
    }
    m_log("VXI-11 on " + addresses + ", abort channel on port " + std::to_string(m_abortPort));
    // One port is registered, that of the first core listener; the others serve clients that are
    // told the port directly.
    if (registerWithRpcbind && !m_coreListeners.empty()) {
        const std::string first = LocalAddressText(m_coreListeners.front().Get());
        const auto colon = first.rfind(':');
        const auto port = static_cast<std::uint16_t>(std::stoi(first.substr(colon + 1)));
        m_registration = std::make_unique<PortmapRegistration>(DEVICE_CORE, DEVICE_CORE_VERSION,
                                                               port, first.substr(0, colon), m_log);
    }
    for (const auto& listener : m_coreListeners) {
        m_loop.Watch(listener.Get(), POLLIN, [this, socket = listener.Get()](short revents) {
            if ((revents & POLLIN) != 0) {
                Accept(socket, Channel::Core);
            }
        });
    }
    for (const auto& listener : m_abortListeners) {
        m_loop.Watch(listener.Get(), POLLIN, [this, socket = listener.Get()](short revents) {
            if ((revents & POLLIN) != 0) {
                Accept(socket, Channel::Abort);
            }
        });
    }
}

// Timers and watchers hold this object or its connections by address, so each one is taken out of
// the loop before the members go. One left behind would run on freed memory.
Vxi11Transport::~Vxi11Transport() {
    if (m_lockFreed) {
        m_loop.CancelTimer(*m_lockFreed);
    }
    if (m_messagesDue) {
        m_loop.CancelTimer(*m_messagesDue);
    }
    for (const auto timer : m_pausedListeners) {
        m_loop.CancelTimer(timer);
    }
    for (const auto& connection : m_connections) {
        if (connection->waitTimer) {
            m_loop.CancelTimer(*connection->waitTimer);
        }
        m_loop.Unwatch(connection->socket.Get());
    }
    for (const auto& listener : m_coreListeners) {
        m_loop.Unwatch(listener.Get());
    }
    for (const auto& listener : m_abortListeners) {
        m_loop.Unwatch(listener.Get());
    }
}

// Takes connections until accept4 fails, which is the normal way out once the queue is empty. The
// listeners must therefore be non-blocking, or the last accept4 would hold up the whole loop.
void Vxi11Transport::Accept(int listener, Channel channel) {
    while (true) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        OwnedDescriptor socket(accept4(listener, reinterpret_cast<sockaddr*>(&address), &length,
                                       SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!socket.IsOpen()) {
            // Saved at once, since building and writing the log line may change errno.
            const int error = errno;
            // These four are no trouble of the listener's: the queue is empty, a signal came, or
            // the client gave up first. They end this round unlogged, and the next POLLIN starts
            // another.
            if (error != EAGAIN && error != EWOULDBLOCK && error != EINTR &&
                error != ECONNABORTED) {
                m_log(std::string("VXI-11 accept failed: ") + std::strerror(error));
            }
            if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
                // The waiting connection stays and the listener stays readable: without a
                // pause the loop would spin on it, and the log fill with this line.
                m_loop.ChangeEvents(listener, 0);
                // All pauses have the same length, so the timers are taken to fire in the order
                // they were started. That is why the callback removes the first entry as its own.
                m_pausedListeners.push_back(m_loop.StartTimer(
                    EventLoop::Clock::now() + acceptPause, [this, listener] {
                        m_loop.ChangeEvents(listener, POLLIN);
                        m_pausedListeners.erase(m_pausedListeners.begin());
                    }));
            }
            return;
        }
        const std::string peer =
            SocketAddressText(reinterpret_cast<const sockaddr*>(&address), length);
        // An empty list lets every address in; the check applies to both channels.
        if (!m_allowed.empty() &&
            !IsAllowed(m_allowed, reinterpret_cast<const sockaddr*>(&address))) {
            m_log("VXI-11 " + peer + " refused: not in --allow");
            continue;
        }
        // Each channel is counted by itself, so with a limit of 4 there may be 4 core and 4 abort
        // connections, and a full core channel does not keep a client from aborting. Dropped
        // connections not yet erased are left out.
        const auto open =
            std::count_if(m_connections.begin(), m_connections.end(), [channel](const auto& each) {
                return each->channel == channel && !each->gone;
            });
        if (open >= m_limits.maxLinks) {
            m_log("VXI-11 " + peer + " refused: already " + std::to_string(open) +
                  " connections (--max-clients)");
            continue;
        }
        SetClientSocketOptions(socket.Get());
        // A write carrying the full maxRecvSize the client was told of must still fit once its
        // header and other fields are added, hence the 4 KiB on top.
        auto connection =
            std::make_unique<Connection>(channel, m_limits.maxRecvSize + recordOverhead);
        connection->socket = std::move(socket);
        connection->peer = peer;
        // RemoveDropped comes last in the callback because it may destroy the very connection that
        // was watched; nothing may use the pointer after it.
        m_loop.Watch(connection->socket.Get(), POLLIN,
                     [this, watched = connection.get()](short revents) {
                         OnConnectionReady(*watched, revents);
                         RemoveDropped();
                     });
        m_connections.push_back(std::move(connection));
    }
}

void Vxi11Transport::OnConnectionReady(Connection& connection, short revents) {
    if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0 && (WaitedFor(connection) & POLLIN) != 0) {
        Receive(connection);
    }
    // Also reached on POLLOUT alone, as ServeRecords is what sends pending output. Once the client
    // has read enough of it, records held back by the backlog are served again.
    if (!connection.gone) {
        ServeRecords(connection);
    }
}

// May return 0, when a call waits and nothing is left to send. The connection is then set going
// again by its timer, an abort, a finished message or a freed lock, through Resume.
short Vxi11Transport::WaitedFor(const Connection& connection) const {
    short events = 0;
    // Nothing more is read while a call waits, a whole record is still to be served, or the
    // client is not reading its replies: what we hold for it stays bounded.
    if (!connection.waitingRecord && !connection.reader.HasWholeRecord() &&
        connection.Unsent() <= m_limits.maxRecvSize) {
        events |= POLLIN;
    }
    if (connection.Unsent() > 0) {
        events |= POLLOUT;
    }
    return events;
}

// One recv for each time the socket is ready, so a client sending without pause leaves turns for
// the others. What does not fit in the buffer stays in the kernel and makes the socket readable
// again.
void Vxi11Transport::Receive(Connection& connection) {
    char buffer[readChunk];
    const ssize_t received = recv(connection.socket.Get(), buffer, sizeof buffer, 0);
    if (received < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            Drop(connection, std::string("disconnected: ") + std::strerror(errno));
        }
        return;
    }
    // Zero bytes means the client closed its side. The log tells a close between records from one
    // that cut a record short.
    if (received == 0) {
        Drop(connection, connection.reader.HoldsPartialRecord()
                             ? "disconnected in the middle of a record"
                             : "disconnected");
        return;
    }
    if (!connection.reader.Add(std::string_view(buffer, static_cast<std::size_t>(received)))) {
        Drop(connection, "closed: announced a record longer than " +
                             std::to_string(m_limits.maxRecvSize + recordOverhead) + " bytes");
    }
}

// Serves whole records one after another, then sends what they produced and sets the events to
// wait for. A wait, a stop of the loop, or more than maxRecvSize unsent bytes leaves further
// records in the reader.
void Vxi11Transport::ServeRecords(Connection& connection) {
    while (!connection.gone && !connection.waitingRecord && !m_loop.Stopping() &&
           connection.Unsent() <= m_limits.maxRecvSize) {
        std::optional<std::string> record = connection.reader.NextRecord();
        if (!record) {
            break;
        }
        Call call(connection);
        HandleRecord(connection, *record, call);
        if (call.waits) {
            // The record is kept whole rather than its parsed arguments, since a resumed call is
            // read and handled again from the start.
            connection.waitingRecord = std::move(*record);
            connection.waitReason = call.waitReason;
            connection.waitLink = call.waitLink;
            // WaitOr sets the deadline whenever it sets waits, so it has a value here.
            connection.waitDeadline = *call.deadline;
            connection.waitTimer =
                m_loop.StartTimer(connection.waitDeadline, [this, waiting = &connection] {
                    // The timer has fired, so its id is forgotten first; otherwise Resume would
                    // cancel a timer that is already spent.
                    waiting->waitTimer.reset();
                    Resume(*waiting, endingTimedOut);
                    RemoveDropped();
                });
        }
    }
    if (!connection.gone) {
        Send(connection);
    }
    if (!connection.gone) {
        // Comes after Send, because the events depend on how much output is left and on whether a
        // call now waits.
        m_loop.ChangeEvents(connection.socket.Get(), WaitedFor(connection));
    }
}

// Runs a waiting call again from its record, with the ending telling it why it was woken. Calling
// it for a connection that is gone or no longer waits does nothing, so the wakers need not agree
// on who comes first.
void Vxi11Transport::Resume(Connection& connection, int ending) {
    if (!connection.waitingRecord || connection.gone) {
        return;
    }
    if (connection.waitTimer) {
        m_loop.CancelTimer(*connection.waitTimer);
        connection.waitTimer.reset();
    }
    // Moved out before the call is handled, so that the connection counts as not waiting unless
    // the call asks to wait again.
    std::string record = std::move(*connection.waitingRecord);
    connection.waitingRecord.reset();
    Call call(connection);
    call.ending = ending;
    call.deadline = connection.waitDeadline;
    HandleRecord(connection, record, call);
    if (call.waits) {
        // Still locked by another link: the wait goes on to its first deadline.
        connection.waitingRecord = std::move(record);
        connection.waitTimer =
            m_loop.StartTimer(connection.waitDeadline, [this, waiting = &connection] {
                waiting->waitTimer.reset();
                Resume(*waiting, endingTimedOut);
                RemoveDropped();
            });
    }
    // Sends the answer, and serves records that arrived behind the waiting one. No new POLLIN
    // would announce those, as their bytes have already been read from the socket.
    ServeRecords(connection);
}

// Ends in one of three ways: a reply is queued, the connection is dropped, or call.waits is set
// and the caller keeps the record. The checks run from the outside in: RPC version, program,
// program version, procedure.
void Vxi11Transport::HandleRecord(Connection& connection, const std::string& record, Call& call) {
    const RpcCallHeader header = ReadRpcCall(record);
    if (!header.call) {
        if (header.problem == RpcCallProblem::WrongRpcVersion) {
            Reply(connection, RpcVersionReply(header.xid));
        } else {
            // Such bytes give no call to answer, and the stream after them cannot be relied on to
            // be in step, so the connection is closed.
            Drop(connection, "closed: sent a record that is not an RPC call");
        }
        return;
    }
    call.rpc = *header.call;
    const bool core = connection.channel == Channel::Core;
    // Each channel serves one program: a core call arriving on the abort channel gets
    // PROG_UNAVAIL, and so does an abort on the core channel.
    const std::uint32_t program = core ? DEVICE_CORE : DEVICE_ASYNC;
    if (call.rpc.program != program) {
        Reply(connection, RefusedReply(call.rpc.xid, PROG_UNAVAIL));
        return;
    }
    if (call.rpc.version != 1) {
        Reply(connection, ProgramVersionReply(call.rpc.xid, 1, 1));
        return;
    }
    // Procedure 0 takes and returns nothing; by RPC convention clients use it to ask whether the
    // server is there.
    if (call.rpc.procedure == NULLPROC) {
        Reply(connection,
              SuccessReply(call.rpc.xid,
                           reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(xdr_void)),
                           nullptr));
        return;
    }
    if (core) {
        HandleCore(call);
    } else {
        HandleAbort(call);
    }
}

namespace {

// The arguments of one call, read by their rpcgen routine and freed on every way out.
template <typename Arguments> class ReadArguments {
public:
    ReadArguments(const RpcCall& call, bool_t (*routine)(XDR*, Arguments*))
        : m_routine(reinterpret_cast<xdrproc_t>(routine)),
          m_read(ReadRpcArguments(call.arguments, m_routine, &m_arguments)) {}
    // Runs after a failed read too, since XDR may have allocated some fields before it came to the
    // bad one. The arguments start zeroed, so fields not reached hold null pointers.
    ~ReadArguments() { FreeRpcArguments(m_routine, &m_arguments); }
    // A copy would free the same strings and buffers a second time.
    ReadArguments(const ReadArguments&) = delete;
    ReadArguments& operator=(const ReadArguments&) = delete;

    bool Read() const { return m_read; }
    const Arguments& operator*() const { return m_arguments; }
    const Arguments* operator->() const { return &m_arguments; }

private:
    // The order of these members matters. They are initialised as declared, and m_read's
    // initialiser calls the routine to fill m_arguments, so both must come before it.
    Arguments m_arguments{};
    xdrproc_t m_routine;
    bool m_read;
};

} // namespace

// A waiting call comes through here again from the top, so a procedure must change nothing before
// its last chance to wait. That is why locks and replies are checked before a link is made, input
// is added or a reply is consumed.
void Vxi11Transport::HandleCore(Call& call) {
    Connection& connection = call.connection;
    const std::uint32_t xid = call.rpc.xid;
    const auto garbage = [&] { Reply(connection, RefusedReply(xid, GARBAGE_ARGS)); };
    const auto answerError = [&](long error) {
        Device_Error result{error};
        Reply(connection, SuccessReply(xid, Routine(xdr_Device_Error), &result));
    };
    // The link of the call, checked against the lock; nullptr once answered or waiting.
    const auto usableLink = [&](long id, long flags, unsigned long lockTimeout,
                                const std::function<void(long)>& answer) -> Link* {
        // The link is looked up before the lock is checked, so an unknown id gets errorInvalidLink
        // at once and does not wait for the lock.
        Link* link = FindLink(connection, id);
        if (link == nullptr) {
            answer(errorInvalidLink);
            return nullptr;
        }
        if (const auto blocked = LockBlocks(call, link, flags, lockTimeout)) {
            answer(*blocked);
            return nullptr;
        }
        // LockBlocks gives no error both when the lock is no obstacle and when the call is to
        // wait; call.waits tells the two apart.
        return call.waits ? nullptr : link;
    };

    switch (call.rpc.procedure) {
    case create_link: {
        const ReadArguments arguments(call.rpc, xdr_Create_LinkParms);
        if (!arguments.Read()) {
            return garbage();
        }
        // The fields are zeroed first, so an error answer carries link id 0 with the abort port
        // and receive size.
        Create_LinkResp result{};
        result.abortPort = m_abortPort;
        result.maxRecvSize = m_limits.maxRecvSize;
        const auto answer = [&](long error) {
            result.error = error;
            Reply(connection, SuccessReply(xid, Routine(xdr_Create_LinkResp), &result));
        };
        if (!IsInstrumentName(arguments->device)) {
            m_log("VXI-11 " + connection.peer + " asked for a device other than inst0");
            return answer(errorDeviceNotAccessible);
        }
        // Counts the links of all connections together, so one client opening many links on a
        // single connection uses up the same allowance.
        if (static_cast<int>(m_links.size()) >= m_limits.maxLinks) {
            m_log("VXI-11 " + connection.peer + " refused a link: already " +
                  std::to_string(m_links.size()) + " links (--max-clients)");
            return answer(errorOutOfResources);
        }
        if (arguments->lockDevice != 0) {
            // There is no link to compare with the holder yet, hence nullptr. The request has a
            // lock timeout but no flags, so waiting is assumed; a timeout of 0 still fails at once
            // when another link holds the lock.
            if (const auto blocked =
                    LockBlocks(call, nullptr, flagWaitLock, arguments->lock_timeout)) {
                return answer(*blocked);
            }
            if (call.waits) {
                return;
            }
        }
        auto link = std::make_unique<Link>();
        do {
            // Ids are 32-bit on the wire; one still in use after a wrap is skipped.
            link->id = static_cast<long>(++m_lastLinkId & 0x7FFF'FFFF);
        } while (link->id == 0 ||
                 std::any_of(m_links.begin(), m_links.end(),
                             [&](const auto& each) { return each->id == link->id; }));
        link->connection = &connection;
        link->session = std::make_unique<ScpiSession>(m_instrument);
        if (arguments->lockDevice != 0) {
            m_lockHolder = link->id;
        }
        result.lid = link->id;
        m_links.push_back(std::move(link));
        m_log("VXI-11 " + connection.peer + " link " + std::to_string(result.lid) + " to " +
              arguments->device + " (" + std::to_string(m_links.size()) + " of " +
              std::to_string(m_limits.maxLinks) + " links)");
        return answer(noError);
    }
    case device_write: {
        const ReadArguments arguments(call.rpc, xdr_Device_WriteParms);
        if (!arguments.Read()) {
            return garbage();
        }
        Device_WriteResp result{};
        const auto answer = [&](long error) {
            result.error = error;
            Reply(connection, SuccessReply(xid, Routine(xdr_Device_WriteResp), &result));
        };
        Link* link = usableLink(arguments->lid, arguments->flags, arguments->lock_timeout, answer);
        if (link == nullptr) {
            return;
        }
        // An ended message whose timer has had no turn yet is run now. Otherwise the new data
        // would be appended to its input and the two would run as one.
        RunDueMessage(*link);
        const std::size_t size = arguments->data.data_len;
        // With a limit of 100 bytes and 90 held, a write of 20 makes 110: the 90 are thrown away,
        // and so is whatever follows until the message ends.
        if (link->inputTooLong || link->input.size() + size > m_limits.maxMessageBytes) {
            link->inputTooLong = true;
            link->input.clear();
        } else {
            link->input.append(arguments->data.data_val, size);
        }
        if ((arguments->flags & flagEnd) != 0) {
            // Run after this reply is on its way: a message that takes long (*TST?) delays
            // the read that follows, which has its own timeout, never the write, whose late
            // answer a client would take for the answer to its next call.
            link->messageDue = true;
            MessagesDue();
        }
        // The full size is reported even when the data was thrown away, so the client carries on
        // to the end of the message. It learns of the loss from the session's errors once the
        // message is run.
        result.size = static_cast<u_long>(size);
        return answer(noError);
    }
    case device_read: {
        const ReadArguments arguments(call.rpc, xdr_Device_ReadParms);
        if (!arguments.Read()) {
            return garbage();
        }
        Device_ReadResp result{};
        const auto answer = [&](long error) {
            result.error = error;
            Reply(connection, SuccessReply(xid, Routine(xdr_Device_ReadResp), &result));
        };
        Link* link = usableLink(arguments->lid, arguments->flags, arguments->lock_timeout, answer);
        if (link == nullptr) {
            return;
        }
        // A message still to run will replace whatever reply is left: the read waits for its.
        if (link->messageDue || !link->HasReply()) {
            // A reply comes from this link's message still to run, or from none: the wait
            // ends with the reply, by its timeout or by an abort.
            call.link = link;
            // With an io_timeout of 0 the read fails at once with errorIoTimeout, even if a
            // message is still due, because messages run from the timer and not from here.
            if (const auto error =
                    WaitOr(call, waitForReply, arguments->io_timeout, errorIoTimeout)) {
                return answer(*error);
            }
            return;
        }
        const std::string_view left = std::string_view(link->reply).substr(link->replyRead);
        // The smallest of three limits: what is left, what the client asked for, and what one
        // answer may carry.
        std::size_t count =
            std::min<std::size_t>({left.size(), arguments->requestSize, m_limits.maxRecvSize});
        long reason = 0;
        // The character is looked for only within the bytes this read may return. From "ab\ncd"
        // with a request of 10 and a newline as termChar, the read returns 3 bytes with reason 2,
        // and the next returns "cd" with reason 4.
        if ((arguments->flags & flagTermCharSet) != 0) {
            const auto at = left.substr(0, count).find(arguments->termChar);
            if (at != std::string_view::npos) {
                count = at + 1;
                reason |= reasonTermChar;
            }
        }
        // Reasons add up: a terminator that is also the last byte gives 2 + 4 = 6. With 10 bytes
        // left and 4 requested, neither applies and the reason is 1.
        if (count == left.size()) {
            reason |= reasonEnd;
        } else if (reason == 0) {
            reason = reasonRequestCount;
        }
        result.reason = reason;
        result.data.data_len = static_cast<u_int>(count);
        // Points into the link's own reply without copying. The answer is encoded before the reply
        // is cleared below, and that order must stay; the cast is there because the rpcgen field
        // is not const, though encoding just reads it.
        result.data.data_val = const_cast<char*>(left.data());
        link->replyRead += count;
        answer(noError);
        if (!link->HasReply()) {
            link->reply.clear();
            link->replyRead = 0;
        }
        return;
    }
    case device_readstb: {
        const ReadArguments arguments(call.rpc, xdr_Device_GenericParms);
        if (!arguments.Read()) {
            return garbage();
        }
        Device_ReadStbResp result{};
        const auto answer = [&](long error) {
            result.error = error;
            Reply(connection, SuccessReply(xid, Routine(xdr_Device_ReadStbResp), &result));
        };
        Link* link = usableLink(arguments->lid, arguments->flags, arguments->lock_timeout, answer);
        if (link == nullptr) {
            return;
        }
        // Run first so that the status byte shows the effect of a message the client has already
        // finished writing, and whether that message left a reply.
        RunDueMessage(*link);
        // The session does not see how far its reply has been read, so the message-available bit
        // is added from the link: set while unread bytes remain, clear after the last one.
        result.stb = static_cast<u_char>(link->session->StatusByte() |
                                         (link->HasReply() ? statusMessageAvailable : 0));
        return answer(noError);
    }
    case device_trigger:
    case device_clear:
    case device_remote:
    case device_local: {
        const ReadArguments arguments(call.rpc, xdr_Device_GenericParms);
        if (!arguments.Read()) {
            return garbage();
        }
        Link* link =
            usableLink(arguments->lid, arguments->flags, arguments->lock_timeout, answerError);
        if (link == nullptr) {
            return;
        }
        // Of the four procedures just this one acts; the others check the link and the lock and
        // report success. A message written but not yet run is discarded unrun, along with partial
        // input and unread replies.
        if (call.rpc.procedure == device_clear) {
            link->messageDue = false;
            link->input.clear();
            link->inputTooLong = false;
            link->reply.clear();
            link->replyRead = 0;
            link->session->DeviceClear();
        }
        // A trigger has nothing to start: every measurement runs when it is asked for.
        return answerError(noError);
    }
    case device_lock: {
        const ReadArguments arguments(call.rpc, xdr_Device_LockParms);
        if (!arguments.Read()) {
            return garbage();
        }
        Link* link = FindLink(connection, arguments->lid);
        if (link == nullptr) {
            return answerError(errorInvalidLink);
        }
        if (const auto blocked =
                LockBlocks(call, link, arguments->flags, arguments->lock_timeout)) {
            return answerError(*blocked);
        }
        if (call.waits) {
            return;
        }
        // Locking again from the link that holds the lock succeeds and changes nothing. Locks are
        // not counted, so a single unlock frees it.
        m_lockHolder = link->id;
        return answerError(noError);
    }
    case device_unlock:
    case destroy_link: {
        const ReadArguments arguments(call.rpc, xdr_Device_Link);
        if (!arguments.Read()) {
            return garbage();
        }
        const long id = *arguments;
        Link* link = FindLink(connection, id);
        if (link == nullptr) {
            return answerError(errorInvalidLink);
        }
        // An empty m_lockHolder compares unequal to any id, so this is false when nobody holds the
        // lock. Another link's lock stops neither an unlock, which reports errorNoLockHeld, nor a
        // destroy.
        const bool holding = m_lockHolder == id;
        if (call.rpc.procedure == device_unlock) {
            if (holding) {
                ReleaseLock();
            }
            return answerError(holding ? noError : errorNoLockHeld);
        }
        if (holding) {
            ReleaseLock();
        }
        // Errors not yet logged would be lost with the session, so they are taken before the link
        // is erased; the link pointer must not be used after that.
        LogErrors(*link);
        std::erase_if(m_links, [id](const auto& each) { return each->id == id; });
        m_log("VXI-11 " + connection.peer + " link " + std::to_string(id) + " destroyed");
        return answerError(noError);
    }
    case device_enable_srq: {
        const ReadArguments arguments(call.rpc, xdr_Device_EnableSrqParms);
        if (!arguments.Read()) {
            return garbage();
        }
        // The link is checked first, so a client with a stale id hears of that rather than of the
        // missing feature.
        return answerError(FindLink(connection, arguments->lid) == nullptr ? errorInvalidLink
                                                                           : errorNotSupported);
    }
    case device_docmd: {
        const ReadArguments arguments(call.rpc, xdr_Device_DocmdParms);
        if (!arguments.Read()) {
            return garbage();
        }
        Device_DocmdResp result{};
        result.error =
            FindLink(connection, arguments->lid) == nullptr ? errorInvalidLink : errorNotSupported;
        return Reply(connection, SuccessReply(xid, Routine(xdr_Device_DocmdResp), &result));
    }
    case create_intr_chan: {
        const ReadArguments arguments(call.rpc, xdr_Device_RemoteFunc);
        if (!arguments.Read()) {
            return garbage();
        }
        return answerError(errorNotSupported);
    }
    case destroy_intr_chan:
        // create_intr_chan is always refused, so there is no channel to take down and the
        // arguments need not be read.
        return answerError(errorChannelNotEstablished);
    default:
        return Reply(connection, RefusedReply(xid, PROC_UNAVAIL));
    }
}

void Vxi11Transport::HandleAbort(Call& call) {
    Connection& connection = call.connection;
    if (call.rpc.procedure != device_abort) {
        return Reply(connection, RefusedReply(call.rpc.xid, PROC_UNAVAIL));
    }
    const ReadArguments arguments(call.rpc, xdr_Device_Link);
    if (!arguments.Read()) {
        return Reply(connection, RefusedReply(call.rpc.xid, GARBAGE_ARGS));
    }
    const long id = *arguments;
    // Searches the links of all connections, unlike FindLink, because an abort arrives on a
    // different connection from the one that opened the link.
    const auto found = std::find_if(m_links.begin(), m_links.end(),
                                    [id](const auto& each) { return each->id == id; });
    Device_Error result{found == m_links.end() ? errorInvalidLink : noError};
    Reply(connection, SuccessReply(call.rpc.xid, Routine(xdr_Device_Error), &result));
    if (found != m_links.end()) {
        Connection& waiting = *(*found)->connection;
        // An abort for a link with no waiting call is answered with success and changes nothing.
        // The id must match as well, since another link on the same connection may be the one
        // waiting.
        if (waiting.waitingRecord && waiting.waitLink == id) {
            m_log("VXI-11 " + waiting.peer + " link " + std::to_string(id) + " aborted");
            Resume(waiting, endingAborted);
        }
    }
}

// Returns an error to answer with, or nothing. Nothing means either that the call may go on, as
// the lock is free or its own, or that it now waits with call.waits set.
std::optional<long> Vxi11Transport::LockBlocks(Call& call, const Link* link, long flags,
                                               unsigned long lockTimeoutMs) {
    if (!m_lockHolder || (link != nullptr && *m_lockHolder == link->id)) {
        return std::nullopt;
    }
    if ((flags & flagWaitLock) == 0) {
        return errorLockedByAnother;
    }
    call.link = link;
    return WaitOr(call, waitForLock, lockTimeoutMs, errorLockedByAnother);
}

// Called when a call cannot be answered yet: it either marks the call as waiting or returns the
// error that ends it. timeoutError is the caller's, so the same logic reports a late lock as 11
// and a late reply as 15.
std::optional<long> Vxi11Transport::WaitOr(Call& call, int reason, unsigned long timeoutMs,
                                           long timeoutError) {
    if (call.ending == endingAborted) {
        return errorAbort;
    }
    // A deadline passed while the loop ran a long message counts as run out, though its
    // timer had no turn yet.
    if (call.ending == endingTimedOut || (timeoutMs == 0 && !call.deadline) ||
        (call.deadline && *call.deadline <= EventLoop::Clock::now())) {
        return timeoutError;
    }
    // Only the first wait fixes the deadline: a call given 2000 ms and woken after 1500 ms has 500
    // ms left, not another 2000.
    if (!call.deadline) {
        call.deadline = EventLoop::Clock::now() + std::chrono::milliseconds(timeoutMs);
    }
    call.waits = true;
    call.waitReason = reason;
    call.waitLink = call.link != nullptr ? call.link->id : 0;
    return std::nullopt;
}

void Vxi11Transport::ReleaseLock() {
    m_lockHolder.reset();
    // The waiting calls run once this call is answered, in the order their connections came.
    if (!m_lockFreed) {
        // A timer due at once puts the work off until the loop's next turn, so ReleaseLock can be
        // called while links are being erased or before the caller has its answer. One timer is
        // enough for several releases.
        m_lockFreed = m_loop.StartTimer(EventLoop::Clock::now(), [this] {
            m_lockFreed.reset();
            for (std::size_t i = 0; i < m_connections.size(); ++i) {
                Connection& connection = *m_connections[i];
                if (connection.waitingRecord && connection.waitReason == waitForLock) {
                    // If the resumed call takes the lock, later ones find it held and go on
                    // waiting. If it just needed the lock to be free, as a write does, it leaves
                    // it free for the next.
                    Resume(connection, endingNone);
                }
            }
            // Done after the loop, as erasing a connection inside it would shift the indexes.
            RemoveDropped();
        });
    }
}

// One timer serves all links with a message due, so asking again while it is set has no effect.
void Vxi11Transport::MessagesDue() {
    if (m_messagesDue) {
        return;
    }
    m_messagesDue = m_loop.StartTimer(EventLoop::Clock::now(), [this] {
        // Cleared before any message runs, so that a write served from within the loop below can
        // set a new timer.
        m_messagesDue.reset();
        // Resume may serve further records that create or destroy links, so the size is read
        // afresh on each pass and link is not used after Resume. A link passed over because an
        // erasure shifted it is caught by the check after the loop.
        for (std::size_t i = 0; i < m_links.size() && !m_loop.Stopping(); ++i) {
            Link& link = *m_links[i];
            if (!link.messageDue) {
                continue;
            }
            RunDueMessage(link);
            Connection& connection = *link.connection;
            if (connection.waitingRecord && connection.waitReason == waitForReply &&
                connection.waitLink == link.id) {
                Resume(connection, endingNone);
            }
        }
        // A stop came between two messages: the rest run if the loop goes on.
        if (std::any_of(m_links.begin(), m_links.end(),
                        [](const auto& link) { return link->messageDue; })) {
            MessagesDue();
        }
        RemoveDropped();
    });
}

void Vxi11Transport::RunDueMessage(Link& link) {
    if (link.messageDue) {
        link.messageDue = false;
        RunMessage(link);
    }
}

// Hands the collected input to the session and stores what it returns as the new reply. Execute
// runs to its end before the loop gets another turn, so other clients wait for it.
void Vxi11Transport::RunMessage(Link& link) {
    if (link.HasReply()) {
        // IEEE 488.2: a new message ends the exchange of the last one; its unread reply would
        // otherwise answer the next query.
        m_log("VXI-11 " + link.connection->peer + " link " + std::to_string(link.id) +
              ": an unread reply dropped by the next message");
    }
    if (link.inputTooLong) {
        // The message is reported and not run in part. The error goes into the session, where the
        // client can ask for it, and LogErrors below writes it to the log.
        link.session->Report({errorTooMuchData, "a message longer than " +
                                                    std::to_string(m_limits.maxMessageBytes) +
                                                    " bytes, thrown away"});
        link.reply.clear();
    } else {
        link.reply = link.session->Execute(WithoutTerminator(link.input));
    }
    link.replyRead = 0;
    // Emptied after Execute has returned, since the session reads the message from it.
    link.input.clear();
    link.inputTooLong = false;
    LogErrors(link);
}

void Vxi11Transport::LogErrors(Link& link) {
    for (const auto& error : link.session->TakeNewErrors()) {
        m_log("VXI-11 " + link.connection->peer + " " + ScpiErrorReply(error));
    }
}

// Matches the connection as well as the id, so a client naming another client's link is told that
// the link is invalid.
Vxi11Transport::Link* Vxi11Transport::FindLink(const Connection& connection, long id) {
    const auto found = std::find_if(m_links.begin(), m_links.end(), [&](const auto& each) {
        return each->id == id && each->connection == &connection;
    });
    return found == m_links.end() ? nullptr : found->get();
}

// Just queues the reply behind earlier ones; ServeRecords sends it. An empty string means that
// encoding failed, and the connection is closed because the client would otherwise wait for an
// answer that does not come.
void Vxi11Transport::Reply(Connection& connection, std::string reply) {
    if (reply.empty()) {
        return Drop(connection, "closed: a reply could not be written");
    }
    connection.output += RecordMarked(reply);
}

void Vxi11Transport::Send(Connection& connection) {
    while (connection.Unsent() > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; without it
        // SIGPIPE would by default end the process.
        const ssize_t sent =
            send(connection.socket.Get(), connection.output.data() + connection.sent,
                 connection.Unsent(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                Drop(connection, std::string("disconnected: ") + std::strerror(errno));
            }
            // When the socket is full or a signal came, the rest stays queued, and WaitedFor asks
            // for POLLOUT as long as anything is unsent.
            break;
        }
        connection.sent += static_cast<std::size_t>(sent);
    }
    if (connection.Unsent() == 0) {
        connection.output.clear();
        // Cutting the front moves all the bytes behind it, so small sent prefixes are left in
        // place. With 40000 bytes queued, 10000 sent stay where they are, while 20000 sent are cut
        // off and sent goes back to 0.
        connection.sent = 0;
    } else if (connection.sent > readChunk) {
        connection.output.erase(0, connection.sent);
        connection.sent = 0;
    }
}

// Ends a connection's part in everything but leaves the object and its socket for RemoveDropped.
// Callers must check gone before they go on serving it. A second call does nothing, so the first
// reason is the one logged.
void Vxi11Transport::Drop(Connection& connection, const std::string& why) {
    if (connection.gone) {
        return;
    }
    connection.gone = true;
    if (connection.waitTimer) {
        m_loop.CancelTimer(*connection.waitTimer);
        connection.waitTimer.reset();
    }
    connection.waitingRecord.reset();
    // Its links go with it, and the lock one of them held.
    std::erase_if(m_links, [&](const auto& link) {
        if (link->connection != &connection) {
            return false;
        }
        if (m_lockHolder == link->id) {
            // Allowed in the middle of the erasure because ReleaseLock just clears the holder and
            // sets a timer, without touching m_links.
            ReleaseLock();
        }
        LogErrors(*link);
        return true;
    });
    m_log("VXI-11 " + connection.peer + " " + why);
}

// Call it where no reference to a connection is used afterwards, as at the end of the loop's
// callbacks. The socket is unwatched while its descriptor is still held, before the number can be
// reused for another connection.
void Vxi11Transport::RemoveDropped() {
    std::erase_if(m_connections, [this](const auto& connection) {
        if (connection->gone) {
            m_loop.Unwatch(connection->socket.Get());
            return true;
        }
        return false;
    });
}
