// The VXI-11 transport driven byte by byte: the procedures as clients call them, the lock and
// the waiting calls across links, and bad RPC input answered or closed, never a crash or hang.
#include "transports/vxi11/Vxi11Transport.h"

#include "FakeInstrumentCard.h"
#include "transports/EventLoop.h"
#include "transports/Listeners.h"
#include "transports/SocketAddress.h"
#include "transports/vxi11/RpcRecordReader.h"
#include "transports/vxi11/Vxi11Listeners.h"
#include "transports/vxi11/Vxi11Rpc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The first three constants are bits of a call's flags field and the reason constants are bits of
// a read reply's reason field. Each set is combined with bitwise or, so one read can report
// several reasons: 0x02 | 0x04 when the term character is also the last byte.
constexpr long flagWaitLock = 0x01;
constexpr long flagEnd = 0x08;
constexpr long flagTermCharSet = 0x80;
constexpr long reasonRequestCount = 0x01;
constexpr long reasonTermChar = 0x02;
constexpr long reasonEnd = 0x04;
// Long enough never to run out while a test looks; a call that should not wait this long
// fails the test instead of passing by its timeout.
constexpr unsigned long longWaitMs = 60'000;

// The cast drops the value type that libtirpc's generic routine pointer can't carry, so nothing
// checks it afterwards: the void pointer passed along with the result must point to exactly this
// Value.
template <typename Value> xdrproc_t Routine(bool_t (*routine)(XDR*, Value*)) {
    return reinterpret_cast<xdrproc_t>(routine);
}

// One serve-like server: the transport on a loop of its own thread, over a fake card.
class Server {
public:
    // Everything is set up on the caller's thread, and the loop's thread starts last, so the loop
    // never runs against a half-built server.
    explicit Server(Vxi11Limits limits = {}) {
        std::string problem;
        // Port 0 lets the kernel choose a free port, so servers of tests running side by side
        // don't collide. The ports clients must use are then taken from the listeners.
        SocketAddress address = *ParseSocketAddress("127.0.0.1:0", 0);
        OwnedDescriptor raw = OpenListener(address, problem);
        Vxi11Listeners listeners = OpenVxi11Listeners({raw.Get()}, 0, problem);
        EXPECT_FALSE(listeners.core.empty()) << problem;
        corePort = listeners.corePort;
        abortPort = listeners.abortPort;
        int ends[2];
        EXPECT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
        m_wakeReader = OwnedDescriptor(ends[0]);
        m_wakeWriter = OwnedDescriptor(ends[1]);
        // The loop runs on its own thread, so the destructor doesn't call Stop itself. It writes a
        // byte to this pipe, and the handler then stops the loop from inside it.
        m_loop.Watch(m_wakeReader.Get(), POLLIN, [this](short) { m_loop.Stop(); });
        m_transport = std::make_unique<Vxi11Transport>(
            m_loop, m_instrument, std::move(listeners.core), std::move(listeners.abort),
            listeners.abortPort, std::vector<AllowedNetwork>{}, limits,
            [this](const std::string& line) {
                // The transport's log lines can come from the loop's thread while the Server
                // belongs to the test's thread, hence the lock.
                const std::lock_guard lock(m_logMutex);
                m_log.push_back(line);
            });
        m_thread = std::thread([this] { m_loop.Run(); });
    }
    // The order matters: the byte ends Run, the join makes sure no handler is still running, and
    // only then is the transport destroyed, while the loop and the instrument it was given still
    // exist. The pipe is unwatched before its descriptor goes away with the members.
    ~Server() {
        EXPECT_EQ(write(m_wakeWriter.Get(), "x", 1), 1);
        m_thread.join();
        m_transport.reset();
        m_loop.Unwatch(m_wakeReader.Get());
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    std::uint16_t corePort = 0;
    std::uint16_t abortPort = 0;

private:
    // Members are built in this order and destroyed in reverse. The instrument is constructed from
    // the card, and the transport from the loop and the instrument, so card, instrument and loop
    // must stay declared before m_transport.
    fake::InstrumentCard m_card;
    Instrument m_instrument{m_card, "Zentavo,ZentavoTest,0,1.0", false};
    EventLoop m_loop;
    OwnedDescriptor m_wakeReader;
    OwnedDescriptor m_wakeWriter;
    std::unique_ptr<Vxi11Transport> m_transport;
    std::thread m_thread;
    std::mutex m_logMutex;
    std::vector<std::string> m_log;
};

// The defaults describe a failure, so a Reply returned without a record having arrived can't be
// taken for a success. The fields low and high carry the supported version range and have a
// meaning only after a version mismatch. The field order matters too, because the bad input cases
// fill this struct by position.
struct Reply {
    reply_stat status = MSG_DENIED;
    accept_stat accepted = SYSTEM_ERR;
    reject_stat rejected = AUTH_ERROR;
    std::uint32_t xid = 0;
    std::uint32_t low = 0;
    std::uint32_t high = 0;
};

// A client connection that speaks RPC through libtirpc's routines, or sends any bytes at all.
class Client {
public:
    // The constructor uses EXPECT checks, so a failed connect marks the test as failed but still
    // leaves a Client, whose later calls fail as well.
    explicit Client(std::uint16_t port) : m_socket(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(m_socket.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address),
                  0);
        // A reply that never comes fails the test here, not by ctest's timeout.
        timeval timeout{30, 0};
        setsockopt(m_socket.Get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        const int one = 1;
        // Without this, a small record could be held back until the one before it was
        // acknowledged, which would slow the tests that send several calls in a row.
        setsockopt(m_socket.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }

    void SendBytes(const std::string& bytes) {
        // MSG_NOSIGNAL turns writing to a closed connection into an error that fails this check,
        // where SIGPIPE would end the whole test program. The ASSERT leaves only this function;
        // the caller goes on.
        ASSERT_EQ(send(m_socket.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Closes just the sending half: the server sees the end of the stream, while the client can
    // still receive a reply or the server's own close.
    void EndSending() { shutdown(m_socket.Get(), SHUT_WR); }

    // The call's record body: header, then the arguments.
    static std::string CallBody(std::uint32_t xid, std::uint32_t program, std::uint32_t version,
                                std::uint32_t procedure, xdrproc_t routine, void* arguments) {
        // Arguments and header must fit in these 512 KiB. If they don't, the XDR routine returns
        // false and the check below fails, rather than a shortened body being sent unnoticed.
        std::vector<char> buffer(512 * 1024);
        XDR stream;
        xdrmem_create(&stream, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
        rpc_msg call{};
        call.rm_xid = xid;
        call.rm_direction = CALL;
        call.rm_call.cb_rpcvers = 2;
        call.rm_call.cb_prog = program;
        call.rm_call.cb_vers = version;
        call.rm_call.cb_proc = procedure;
        // Null credentials and verifier each encode as a zero flavour and a zero length, so the
        // header is ten words, or 40 bytes, the same layout that CallWords builds by hand.
        call.rm_call.cb_cred = _null_auth;
        call.rm_call.cb_verf = _null_auth;
        EXPECT_TRUE(xdr_callmsg(&stream, &call));
        EXPECT_TRUE(routine(&stream, arguments));
        // Only the bytes actually encoded are copied, not the whole buffer. This has to come
        // before xdr_destroy, which ends the use of the stream.
        std::string body(buffer.data(), xdr_getpos(&stream));
        xdr_destroy(&stream);
        return body;
    }

    void SendCall(std::uint32_t program, std::uint32_t procedure, xdrproc_t routine,
                  void* arguments, std::uint32_t version = 1) {
        // The id is raised before use, so a client's first call has xid 101. Nothing is awaited
        // here, so a test can send several calls and collect the replies afterwards, matched by
        // their order. The arguments are encoded before this returns and may be temporaries.
        SendBytes(RecordMarked(CallBody(++m_xid, program, version, procedure, routine, arguments)));
    }

    // The next record from the server, or nothing once it closed the connection.
    std::optional<std::string> NextRecord() {
        while (true) {
            // One recv can bring several records, so those already buffered are handed out before
            // the socket is read again. Otherwise a second reply that came with the first would
            // lead to a pointless wait.
            if (auto record = m_reader.NextRecord()) {
                return record;
            }
            char buffer[4096];
            const ssize_t received = recv(m_socket.Get(), buffer, sizeof buffer, 0);
            // Zero means that the server closed the connection, which some callers may expect, so
            // it isn't a failure here. A negative value is a timeout or a socket error and does
            // fail the test.
            if (received <= 0) {
                EXPECT_EQ(received, 0) << "no reply in time: " << std::strerror(errno);
                return std::nullopt;
            }
            EXPECT_TRUE(m_reader.Add(std::string_view(buffer, static_cast<std::size_t>(received))));
        }
    }

    // The reply to the last call, its results read into result by routine.
    Reply ReadReply(xdrproc_t routine, void* result) {
        Reply reply;
        const auto record = NextRecord();
        if (!record) {
            ADD_FAILURE() << "the server closed the connection";
            return reply;
        }
        XDR stream;
        // The const_cast is harmless because a decoding stream only reads from its buffer.
        xdrmem_create(&stream, const_cast<char*>(record->data()),
                      static_cast<u_int>(record->size()), XDR_DECODE);
        rpc_msg message{};
        message.acpted_rply.ar_verf = _null_auth;
        // The target and its routine have to be in place before decoding, because xdr_replymsg
        // calls the routine itself when the reply says SUCCESS.
        message.acpted_rply.ar_results.where = static_cast<caddr_t>(result);
        message.acpted_rply.ar_results.proc = routine;
        EXPECT_TRUE(xdr_replymsg(&stream, &message));
        xdr_destroy(&stream);
        reply.xid = static_cast<std::uint32_t>(message.rm_xid);
        reply.status = message.rm_reply.rp_stat;
        if (reply.status == MSG_ACCEPTED) {
            reply.accepted = message.acpted_rply.ar_stat;
            // These two share a union with the result pointer set above. They hold decoded
            // versions only after PROG_MISMATCH; after another accepted status they hold whatever
            // the union contained, which is zero when result was null.
            reply.low = static_cast<std::uint32_t>(message.acpted_rply.ar_vers.low);
            reply.high = static_cast<std::uint32_t>(message.acpted_rply.ar_vers.high);
        } else {
            reply.rejected = message.rjcted_rply.rj_stat;
            reply.low = static_cast<std::uint32_t>(message.rjcted_rply.rj_vers.low);
            reply.high = static_cast<std::uint32_t>(message.rjcted_rply.rj_vers.high);
        }
        return reply;
    }

    template <typename Arguments, typename Result>
    Result Call(std::uint32_t procedure, bool_t (*argumentRoutine)(XDR*, Arguments*),
                Arguments arguments, bool_t (*resultRoutine)(XDR*, Result*)) {
        // The call goes to the core program only; device_abort belongs to DEVICE_ASYNC and is sent
        // with SendCall on a client of the abort port.
        SendCall(DEVICE_CORE, procedure, Routine(argumentRoutine), &arguments);
        return Answer(resultRoutine);
    }

    // The result of the call sent last; its data stays valid until the next answer.
    template <typename Result> Result Answer(bool_t (*resultRoutine)(XDR*, Result*)) {
        // Frees what the previous answer allocated, so a test that needs earlier data must copy it
        // before asking for the next answer.
        Release();
        // The zeroed struct matters: on null pointers the XDR routine allocates the memory for
        // strings and byte data itself. A result that never arrives also stays zero, which would
        // read as error 0, so the two checks below are what make such a call fail.
        Result result{};
        const Reply reply = ReadReply(Routine(resultRoutine), &result);
        EXPECT_EQ(reply.status, MSG_ACCEPTED);
        EXPECT_EQ(reply.accepted, SUCCESS);
        // The struct's bytes are kept, pointers included, so that xdr_free can later release the
        // memory without knowing the type. The returned copy shares those pointers: its plain
        // fields stay usable, but its data lasts only until the next Release.
        m_held = std::make_unique<Held>(Routine(resultRoutine), sizeof result);
        std::memcpy(m_held->bytes.data(), &result, sizeof result);
        return result;
    }

    bool ClosedByServer() {
        char byte = 0;
        // Blocks until the server closes, sends something or the receive timeout passes; only the
        // close gives true. It reads the socket directly, past m_reader, so a byte that does
        // arrive is lost to later replies.
        return recv(m_socket.Get(), &byte, 1, 0) == 0;
    }
    // Whether a reply has come without waiting for one.
    bool HasReplyWaiting() {
        // The zero timeout makes poll return at once. It looks only at the socket, so a record
        // already in m_reader isn't seen, and a closed connection counts as readable too.
        pollfd polled{m_socket.Get(), POLLIN, 0};
        return poll(&polled, 1, 0) == 1;
    }

    ~Client() { Release(); }
    // A copy would share the socket and the held result, whose memory must be freed exactly once.
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

private:
    // The last result's memory that the XDR routine allocated, freed before the next one.
    struct Held {
        Held(xdrproc_t heldRoutine, std::size_t size) : routine(heldRoutine), bytes(size) {}
        xdrproc_t routine;
        std::vector<char> bytes;
    };
    void Release() {
        if (m_held) {
            // xdr_free runs the same routine in its freeing mode, which releases the memory that
            // the pointers inside the struct refer to; the struct's own bytes belong to the
            // vector.
            xdr_free(m_held->routine, m_held->bytes.data());
            m_held.reset();
        }
    }

    OwnedDescriptor m_socket;
    // Replies sent together arrive together: the ones not yet asked for wait here.
    RpcRecordReader m_reader{1 << 24};
    std::uint32_t m_xid = 100;
    std::unique_ptr<Held> m_held;
};

Create_LinkResp CreateLink(Client& client, const char* device = "inst0", bool lock = false) {
    Create_LinkParms parameters{};
    parameters.clientId = 7;
    parameters.lockDevice = lock ? 1 : 0;
    // With a zero lock timeout, a request for a lock that another link holds is refused at once,
    // not queued.
    parameters.lock_timeout = 0;
    parameters.device = const_cast<char*>(device);
    return client.Call(create_link, xdr_Create_LinkParms, parameters, xdr_Create_LinkResp);
}

Device_WriteParms WriteParameters(long link, const std::string& data, long flags = flagEnd,
                                  unsigned long lockTimeout = 0) {
    Device_WriteParms parameters{};
    parameters.lid = link;
    parameters.io_timeout = 1000;
    parameters.lock_timeout = lockTimeout;
    parameters.flags = flags;
    parameters.data.data_len = static_cast<u_int>(data.size());
    // Only a pointer is stored, so the string must live until the call has been encoded. Tests
    // that build the parameters ahead of sending therefore keep the data in a named string.
    parameters.data.data_val = const_cast<char*>(data.data());
    return parameters;
}

Device_WriteResp Write(Client& client, long link, const std::string& data, long flags = flagEnd) {
    return client.Call(device_write, xdr_Device_WriteParms, WriteParameters(link, data, flags),
                       xdr_Device_WriteResp);
}

Device_ReadParms ReadParameters(long link, unsigned long requestSize = 1024,
                                unsigned long ioTimeout = 1000, long flags = 0,
                                char termChar = '\n') {
    Device_ReadParms parameters{};
    parameters.lid = link;
    parameters.requestSize = requestSize;
    parameters.io_timeout = ioTimeout;
    parameters.lock_timeout = 0;
    parameters.flags = flags;
    // The character is always filled in but only matters when flags contains flagTermCharSet.
    parameters.termChar = termChar;
    return parameters;
}

// The error starts at -1, so a result that was never filled can't pass for error 0.
struct ReadResult {
    long error = -1;
    long reason = 0;
    std::string data;
};

ReadResult Read(Client& client, Device_ReadParms parameters) {
    const auto reply =
        client.Call(device_read, xdr_Device_ReadParms, parameters, xdr_Device_ReadResp);
    // The data is copied into a string, so it outlives the client's next answer, and with its
    // length, so zero bytes in it survive.
    return {reply.error, reply.reason, std::string(reply.data.data_val, reply.data.data_len)};
}

ReadResult Read(Client& client, long link) {
    return Read(client, ReadParameters(link));
}

std::string Query(Client& client, long link, const std::string& message) {
    // Only the write's error is checked here. A failed read shows up as text that differs from
    // what the caller expects.
    EXPECT_EQ(Write(client, link, message).error, 0);
    return Read(client, link).data;
}

Device_GenericParms Generic(long link) {
    // The flags and the lock timeout stay zero, so these calls don't wait for a lock.
    Device_GenericParms parameters{};
    parameters.lid = link;
    parameters.io_timeout = 1000;
    return parameters;
}

long ReadStatusByte(Client& client, long link) {
    const auto reply =
        client.Call(device_readstb, xdr_Device_GenericParms, Generic(link), xdr_Device_ReadStbResp);
    EXPECT_EQ(reply.error, 0);
    return reply.stb;
}

long Lock(Client& client, long link, long flags = 0, unsigned long timeoutMs = 0) {
    // Filled by position: the link, the flags, then the lock timeout. Waiting needs both
    // flagWaitLock and a timeout above zero.
    Device_LockParms parameters{link, flags, timeoutMs};
    return client.Call(device_lock, xdr_Device_LockParms, parameters, xdr_Device_Error).error;
}

long Unlock(Client& client, long link) {
    return client.Call(device_unlock, xdr_Device_Link, link, xdr_Device_Error).error;
}

// The text given to the Server's instrument plus the newline that ends a reply, 26 bytes in all.
const std::string identity = "Zentavo,ZentavoTest,0,1.0\n";

TEST(Vxi11Transport, ALinkAnswersAQuery) {
    Server server;
    Client client(server.corePort);
    const auto link = CreateLink(client);
    EXPECT_EQ(link.error, 0);
    EXPECT_EQ(link.abortPort, server.abortPort);
    EXPECT_GE(link.maxRecvSize, 64U * 1024);
    // The size counts the newline as well: five characters of *IDN? and one more make 6.
    EXPECT_EQ(Write(client, link.lid, "*IDN?\n").size, 6U);
    const ReadResult read = Read(client, link.lid);
    EXPECT_EQ(read.error, 0);
    // The 26 bytes are fewer than the 1024 requested and no term character was set, so the end is
    // the only reason.
    EXPECT_EQ(read.reason, reasonEnd);
    EXPECT_EQ(read.data, identity);
}

TEST(Vxi11Transport, AMessageEndsAtTheEndFlagWithOrWithoutItsTerminator) {
    struct Case {
        const char* name;
        std::vector<std::string> writes;
    };
    const Case cases[] = {
        {"no terminator (lxi-tools)", {"*IDN?"}},
        {"newline", {"*IDN?\n"}},
        {"carriage return and newline (pyvisa)", {"*IDN?\r\n"}},
        {"in pieces without the end flag", {"*I", "DN", "?\r\n"}},
    };
    Server server;
    Client client(server.corePort);
    const long link = CreateLink(client).lid;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        for (std::size_t i = 0; i < each.writes.size(); ++i) {
            const bool last = i + 1 == each.writes.size();
            // Only the last piece carries the end flag, so the pieces before it must be collected
            // without being run.
            EXPECT_EQ(Write(client, link, each.writes[i], last ? flagEnd : 0).error, 0);
            if (!last) {
                // Bit 0x10 of the status byte says that a reply is waiting, so it must stay clear
                // while the message is incomplete.
                EXPECT_EQ(ReadStatusByte(client, link) & 0x10, 0) << "a reply before the end";
            }
        }
        EXPECT_EQ(Read(client, link).data, identity);
    }
    // Shows that no case left an error behind, for instance from a stray carriage return or
    // newline taken as a message of its own.
    EXPECT_EQ(Query(client, link, "SYST:ERR?"), "0,\"No error\"\n");
}

TEST(Vxi11Transport, AReadIsCutAtTheRequestedSizeOrTheTermCharacter) {
    Server server;
    Client client(server.corePort);
    const long link = CreateLink(client).lid;
    Write(client, link, "*IDN?");
    // Eight bytes of the 26 are "Zentavo,", and the rest must stay readable for the next call.
    ReadResult first = Read(client, ReadParameters(link, 8));
    EXPECT_EQ(first.reason, reasonRequestCount);
    EXPECT_EQ(first.data, identity.substr(0, 8));
    ReadResult second = Read(client, ReadParameters(link, 1024, 1000, flagTermCharSet, ','));
    EXPECT_EQ(second.reason, reasonTermChar);
    // The next comma is at index 19, so the piece is 19 + 1 - 8 = 12 bytes long: "ZentavoTest,",
    // with the term character included.
    EXPECT_EQ(second.data, identity.substr(8, identity.find(',', 8) + 1 - 8));
    ReadResult rest = Read(client, ReadParameters(link, 1024, 1000, flagTermCharSet, '\n'));
    // The remaining "0,1.0\n" ends with both the term character and the reply itself, so both bits
    // are expected: 0x02 | 0x04 = 0x06.
    EXPECT_EQ(rest.reason, reasonTermChar | reasonEnd);
    EXPECT_EQ(first.data + second.data + rest.data, identity);
}

TEST(Vxi11Transport, ClearDropsTheUnreadReplyAndTheStatusByteShowsIt) {
    Server server;
    Client client(server.corePort);
    const long link = CreateLink(client).lid;
    Write(client, link, "*IDN?");
    EXPECT_EQ(ReadStatusByte(client, link) & 0x10, 0x10);
    EXPECT_EQ(
        client.Call(device_clear, xdr_Device_GenericParms, Generic(link), xdr_Device_Error).error,
        0);
    EXPECT_EQ(ReadStatusByte(client, link) & 0x10, 0);
    // With an I/O timeout of 0 a read with nothing to return is answered immediately with error
    // 15, the I/O timeout.
    EXPECT_EQ(Read(client, ReadParameters(link, 1024, 0)).error, 15);
    // Resynchronised: the next query gets its own reply, not the dropped one.
    EXPECT_EQ(Query(client, link, "SYST:ERR?"), "0,\"No error\"\n");
}

TEST(Vxi11Transport, EachLinkHasItsOwnErrorsAndReplies) {
    Server server;
    Client first(server.corePort);
    Client second(server.corePort);
    const long one = CreateLink(first).lid;
    const long other = CreateLink(second).lid;
    const long sameConnection = CreateLink(first).lid;
    EXPECT_NE(one, other);
    EXPECT_NE(one, sameConnection);
    Write(first, one, "FOO");
    Write(second, other, "*IDN?");
    // Bit 0x04 shows an entry in the error queue. The bad header must set it on the link that sent
    // it and leave the other links alone, even the one on the same connection, whose whole status
    // byte must be 0.
    EXPECT_EQ(ReadStatusByte(first, one) & 0x04, 0x04);
    EXPECT_EQ(ReadStatusByte(second, other) & 0x04, 0);
    EXPECT_EQ(ReadStatusByte(first, sameConnection), 0);
    EXPECT_EQ(Read(second, other).data, identity);
    EXPECT_EQ(Query(first, one, "SYST:ERR?"), "-113,\"Undefined header;FOO\"\n");
    // A link is its own connection's: the other one can't use it.
    EXPECT_EQ(Write(second, one, "*IDN?").error, 4);
}

TEST(Vxi11Transport, CallsSentAheadAreAnsweredInOrderAndTheirMessagesNeverJoin) {
    Server server;
    Client client(server.corePort);
    const long link = CreateLink(client).lid;
    // These strings are named because the write parameters below only point into them.
    const std::string identifyData = "*IDN?";
    const std::string askErrorData = "SYST:ERR?";
    auto identify = WriteParameters(link, identifyData);
    auto askError = WriteParameters(link, askErrorData);
    auto read = ReadParameters(link, 1024, longWaitMs);
    client.SendCall(DEVICE_CORE, device_write, Routine(xdr_Device_WriteParms), &identify);
    client.SendCall(DEVICE_CORE, device_read, Routine(xdr_Device_ReadParms), &read);
    // This second identification is deliberately left unread, so its reply is still pending when
    // the next message arrives.
    client.SendCall(DEVICE_CORE, device_write, Routine(xdr_Device_WriteParms), &identify);
    client.SendCall(DEVICE_CORE, device_write, Routine(xdr_Device_WriteParms), &askError);
    client.SendCall(DEVICE_CORE, device_read, Routine(xdr_Device_ReadParms), &read);
    EXPECT_EQ(client.Answer(xdr_Device_WriteResp).error, 0);
    const auto first = client.Answer(xdr_Device_ReadResp);
    // Copied out before the next Answer frees it.
    EXPECT_EQ(std::string(first.data.data_val, first.data.data_len), identity);
    EXPECT_EQ(client.Answer(xdr_Device_WriteResp).error, 0);
    EXPECT_EQ(client.Answer(xdr_Device_WriteResp).error, 0);
    // The unread *IDN? reply went with the next message, as IEEE 488.2 wants.
    const auto second = client.Answer(xdr_Device_ReadResp);
    EXPECT_EQ(std::string(second.data.data_val, second.data.data_len), "0,\"No error\"\n");
}

TEST(Vxi11Transport, AReadWithNothingToReadWaitsWithoutHoldingOthersUpAndEndsByAbort) {
    Server server;
    Client waiting(server.corePort);
    Client other(server.corePort);
    const long link = CreateLink(waiting).lid;
    const long otherLink = CreateLink(other).lid;
    waiting.SendCall(
        DEVICE_CORE, device_read, Routine(xdr_Device_ReadParms),
        std::make_unique<Device_ReadParms>(ReadParameters(link, 1024, longWaitMs)).get());
    // This full exchange on another connection has to finish while the first client's read is
    // still waiting for up to a minute.
    EXPECT_EQ(Query(other, otherLink, "*IDN?"), identity);
    EXPECT_FALSE(waiting.HasReplyWaiting());

    // The abort needs a connection of its own, since the waiting client's is taken up by the
    // unfinished read.
    Client abort(server.abortPort);
    Device_Link aborted = link;
    abort.SendCall(DEVICE_ASYNC, device_abort, Routine(xdr_Device_Link), &aborted);
    EXPECT_EQ(abort.Answer(xdr_Device_Error).error, 0);
    // The abort answers two calls: its own with 0, and the read it interrupted with 23, long
    // before that read's timeout.
    EXPECT_EQ(waiting.Answer(xdr_Device_ReadResp).error, 23);
    Device_Link unknown = 999'999;
    abort.SendCall(DEVICE_ASYNC, device_abort, Routine(xdr_Device_Link), &unknown);
    EXPECT_EQ(abort.Answer(xdr_Device_Error).error, 4);

    // Its time runs out too, and the link goes on.
    EXPECT_EQ(Read(waiting, ReadParameters(link, 1024, 1)).error, 15);
    EXPECT_EQ(Query(waiting, link, "*IDN?"), identity);
}

TEST(Vxi11Transport, TheLockKeepsOtherLinksOutOrWaitingUntilItIsReleased) {
    Server server;
    Client holder(server.corePort);
    Client other(server.corePort);
    const long held = CreateLink(holder).lid;
    const long blocked = CreateLink(other).lid;
    EXPECT_EQ(Lock(holder, held), 0);
    // Without flagWaitLock the refusal is immediate. The next call does wait, but for 1 ms, and
    // ends with the same error 11.
    EXPECT_EQ(Lock(other, blocked), 11);
    EXPECT_EQ(Lock(other, blocked, flagWaitLock, 1), 11);
    EXPECT_EQ(Write(other, blocked, "*IDN?").error, 11);
    // Error 12 differs from 11: this link holds no lock to give back, and the attempt mustn't
    // release the holder's.
    EXPECT_EQ(Unlock(other, blocked), 12);
    EXPECT_EQ(Query(holder, held, "*IDN?"), identity);

    // A write that may wait goes through once the lock is given back.
    const std::string identifyData = "*IDN?";
    auto waitingWrite = WriteParameters(blocked, identifyData, flagEnd | flagWaitLock, longWaitMs);
    other.SendCall(DEVICE_CORE, device_write, Routine(xdr_Device_WriteParms), &waitingWrite);
    EXPECT_EQ(Query(holder, held, "SYST:ERR?"), "0,\"No error\"\n");
    // The holder's query has completed by now, so the blocked write has been neither run nor
    // refused while the lock is held.
    EXPECT_FALSE(other.HasReplyWaiting());
    EXPECT_EQ(Unlock(holder, held), 0);
    EXPECT_EQ(other.Answer(xdr_Device_WriteResp).error, 0);
    EXPECT_EQ(Read(other, blocked).data, identity);

    // A lock held by a connection that goes is given back with it.
    EXPECT_EQ(Lock(other, blocked), 0);
    // The roles are swapped: the other client holds the lock and the former holder queues for it
    // with a long timeout.
    auto waitingLock = Device_LockParms{held, flagWaitLock, longWaitMs};
    holder.SendCall(DEVICE_CORE, device_lock, Routine(xdr_Device_LockParms), &waitingLock);
    {
        Client gone(server.corePort);
        // The link is requested together with the lock, with no waiting, while another link holds
        // it, so the whole request is refused with 11. When this client then disconnects, the
        // current lock and the queued request must be unaffected, as the Unlock and the last
        // Answer check.
        EXPECT_EQ(CreateLink(gone, "inst0", true).error, 11);
    }
    EXPECT_EQ(Unlock(other, blocked), 0);
    EXPECT_EQ(holder.Answer(xdr_Device_Error).error, 0);
}

TEST(Vxi11Transport, LinksBeyondTheLimitAndUnknownDevicesAreRefused) {
    Server server(Vxi11Limits{.maxLinks = 2});
    Client client(server.corePort);
    // The refused device must not use up a place: two links are still made after it, and only the
    // next one meets the limit of 2 with error 9.
    EXPECT_EQ(CreateLink(client, "gpib0,1").error, 3);
    const long first = CreateLink(client, "inst0").lid;
    EXPECT_EQ(CreateLink(client, "INST1").error, 0);
    EXPECT_EQ(CreateLink(client).error, 9);
    EXPECT_EQ(client.Call(destroy_link, xdr_Device_Link, first, xdr_Device_Error).error, 0);
    // Destroying a link twice gives error 4, and the place freed by the first destroy is what lets
    // the last CreateLink succeed.
    EXPECT_EQ(client.Call(destroy_link, xdr_Device_Link, first, xdr_Device_Error).error, 4);
    EXPECT_EQ(CreateLink(client).error, 0);
}

TEST(Vxi11Transport, AMessageLongerThanTheLimitIsThrownAwayAsTooMuchData) {
    Server server(Vxi11Limits{.maxMessageBytes = 1000});
    Client client(server.corePort);
    const long link = CreateLink(client).lid;
    const std::string piece(600, ' ');
    // The first piece has 5 + 600 = 605 bytes and fits within 1000; the second brings the message
    // to 1205. The limit therefore has to apply to the collected message, not to each write.
    Write(client, link, "*IDN?" + piece, 0);
    Write(client, link, piece, flagEnd);
    // No reply is waiting although the message began with a valid query: it's dropped whole, not
    // run up to the limit.
    EXPECT_EQ(ReadStatusByte(client, link) & 0x10, 0);
    EXPECT_EQ(Query(client, link, "SYST:ERR?").substr(0, 5), "-223,");
    EXPECT_EQ(Query(client, link, "*IDN?"), identity);
}

TEST(Vxi11Transport, TheUnsupportedProceduresSaySo) {
    Server server;
    Client client(server.corePort);
    const long link = CreateLink(client).lid;
    Device_EnableSrqParms srq{};
    srq.lid = link;
    srq.enable = 1;
    EXPECT_EQ(
        client.Call(device_enable_srq, xdr_Device_EnableSrqParms, srq, xdr_Device_Error).error, 8);
    Device_RemoteFunc interrupt{};
    EXPECT_EQ(
        client.Call(create_intr_chan, xdr_Device_RemoteFunc, interrupt, xdr_Device_Error).error, 8);
    // These three are accepted with error 0 on a live link, yet still check the link id: link +
    // 100 was never made on this server and gives 4.
    for (const auto procedure : {device_trigger, device_remote, device_local}) {
        EXPECT_EQ(
            client.Call(procedure, xdr_Device_GenericParms, Generic(link), xdr_Device_Error).error,
            0);
        EXPECT_EQ(
            client.Call(procedure, xdr_Device_GenericParms, Generic(link + 100), xdr_Device_Error)
                .error,
            4);
    }
}

// Bytes of a call whose header is right up to what each case changes.
std::string CallWords(std::uint32_t xid, std::uint32_t direction, std::uint32_t rpcVersion,
                      std::uint32_t program, std::uint32_t version, std::uint32_t procedure,
                      const std::string& arguments = {}) {
    std::string bytes;
    // The four zeros at the end are the flavour and length of the empty credentials and verifier.
    for (const std::uint32_t word :
         {xid, direction, rpcVersion, program, version, procedure, 0U, 0U, 0U, 0U}) {
        // XDR words are big-endian, so the highest byte goes first: 0x0607AF becomes 00 06 07 AF.
        for (int shift = 24; shift >= 0; shift -= 8) {
            bytes += static_cast<char>((word >> shift) & 0xFF);
        }
    }
    return bytes + arguments;
}

TEST(Vxi11Transport, BadRpcInputIsAnsweredByTheRpcLayerOrClosedAndTheServerGoesOn) {
    // The explicit length is needed because the string contains zero bytes, at which the
    // constructor would otherwise stop.
    const std::string linkOne("\0\0\0\1", 4);
    // device_write's arguments with an opaque announced longer than the record.
    const std::string overlong = linkOne + std::string(12, '\0') + std::string("\x7F\0\0\0abc", 7);
    struct Case {
        const char* name;
        std::string bytes;
        // Nothing: the server closes the connection.
        std::optional<Reply> answer;
    };
    // Each Reply lists status, accepted, rejected, xid, low and high; the status member that
    // doesn't apply isn't compared. Program 0x0607B0 is the abort channel's, which the core port
    // doesn't serve. In a raw record marker the top bit means the last fragment and the other 31
    // bits are the length: FF FF FF F0 announces 0x7FFFFFF0 bytes, and 80 00 00 40 announces 64,
    // of which only 3 are sent.
    const Case cases[] = {
        {"another program", RecordMarked(CallWords(1, 0, 2, 0x0607B0, 1, 10)),
         Reply{MSG_ACCEPTED, PROG_UNAVAIL, {}, 1, 0, 0}},
        {"another version", RecordMarked(CallWords(2, 0, 2, 0x0607AF, 3, 10)),
         Reply{MSG_ACCEPTED, PROG_MISMATCH, {}, 2, 1, 1}},
        {"an unknown procedure", RecordMarked(CallWords(3, 0, 2, 0x0607AF, 1, 99)),
         Reply{MSG_ACCEPTED, PROC_UNAVAIL, {}, 3, 0, 0}},
        {"another RPC version", RecordMarked(CallWords(4, 0, 3, 0x0607AF, 1, 10)),
         Reply{MSG_DENIED, SYSTEM_ERR, RPC_MISMATCH, 4, 2, 2}},
        {"arguments longer than the record",
         RecordMarked(CallWords(5, 0, 2, 0x0607AF, 1, 11, overlong)),
         Reply{MSG_ACCEPTED, GARBAGE_ARGS, {}, 5, 0, 0}},
        {"no arguments", RecordMarked(CallWords(6, 0, 2, 0x0607AF, 1, 10)),
         Reply{MSG_ACCEPTED, GARBAGE_ARGS, {}, 6, 0, 0}},
        {"a fragment of 2 GiB announced", std::string("\xFF\xFF\xFF\xF0", 4) + "abc", {}},
        {"a record cut short", std::string("\x80\0\0\x40", 4) + "abc", {}},
        {"a reply instead of a call", RecordMarked(CallWords(7, 1, 2, 0x0607AF, 1, 10)), {}},
        {"a record too short for a header", RecordMarked("abc"), {}},
    };
    Server server;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // Each case gets a fresh connection, because some of them end with the server closing it,
        // but the server is shared, so damage from one case would show in the next.
        Client client(server.corePort);
        client.SendBytes(each.bytes);
        if (!each.answer) {
            // Ending the stream matters for the record cut short: until then the server can't tell
            // missing bytes from late ones and may rightly keep waiting.
            client.EndSending();
            EXPECT_TRUE(client.ClosedByServer());
            continue;
        }
        // xdr_void takes no parameters, so the Routine template can't accept it and the cast goes
        // through a plain function pointer. The result pointer must be null here for low and high
        // to read as 0 where no version range was sent.
        const Reply reply = client.ReadReply(
            reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(xdr_void)), nullptr);
        EXPECT_EQ(reply.xid, each.answer->xid);
        EXPECT_EQ(reply.status, each.answer->status);
        if (reply.status == MSG_ACCEPTED) {
            EXPECT_EQ(reply.accepted, each.answer->accepted);
        } else {
            EXPECT_EQ(reply.rejected, each.answer->rejected);
        }
        EXPECT_EQ(reply.low, each.answer->low);
        EXPECT_EQ(reply.high, each.answer->high);
        // The connection goes on after an answered mistake.
        EXPECT_EQ(CreateLink(client).error, 0);
    }
    Client after(server.corePort);
    EXPECT_EQ(Query(after, CreateLink(after).lid, "*IDN?"), identity);
}

TEST(Vxi11Transport, ALinkIdNeverMadeIsAnInvalidLinkOnEveryProcedure) {
    Server server;
    Client client(server.corePort);
    // One valid link exists, so the calls below are refused for their id and not because there are
    // no links at all.
    CreateLink(client);
    const long never = 424242;
    EXPECT_EQ(Write(client, never, "*IDN?").error, 4);
    EXPECT_EQ(Read(client, never).error, 4);
    EXPECT_EQ(
        client.Call(device_readstb, xdr_Device_GenericParms, Generic(never), xdr_Device_ReadStbResp)
            .error,
        4);
    EXPECT_EQ(
        client.Call(device_clear, xdr_Device_GenericParms, Generic(never), xdr_Device_Error).error,
        4);
    EXPECT_EQ(Lock(client, never), 4);
    EXPECT_EQ(Unlock(client, never), 4);
    EXPECT_EQ(client.Call(destroy_link, xdr_Device_Link, never, xdr_Device_Error).error, 4);
}

} // namespace
