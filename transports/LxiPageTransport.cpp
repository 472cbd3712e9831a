// libmicrohttpd parses HTTP; this file hands it the loop's descriptors and deadlines and says
// what each of the two pages holds. Its epoll descriptor is one descriptor to poll, whatever
// the number of connections, so the select(2) limit of its fdset interface never applies.
#include "transports/LxiPageTransport.h"

#include "instrument/InstrumentCard.h"
#include "transports/LxiIdentification.h"

#include <microhttpd.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdexcept>
#include <unistd.h>

// What one listener needs to be served. The loop's callbacks keep references to it, so it lives on
// the heap behind a unique_ptr and stays put when m_daemons grows. A timeout of 0 means no timer
// is set.
struct LxiPageTransport::Daemon {
    MHD_Daemon* daemon = nullptr;
    int epoll = -1;
    EventLoop::TimerId timeout = 0;
};

namespace {

// LxiIdentificationXml, LxiWelcomePage and the "Not found" text below spell this path out
// themselves; a change here has to be made there too.
constexpr const char* identificationPath = "/lxi/identification";

// Called by libmicrohttpd for each new connection, before any request is read; MHD_NO closes it.
MHD_Result AdmitClient(void* transport, const sockaddr* client, socklen_t /*length*/) {
    return static_cast<const LxiPageTransport*>(transport)->Admits(client) ? MHD_YES : MHD_NO;
}

// Called by libmicrohttpd from within MHD_run, so it runs where Serve runs. It turns what Answer
// decides into a response; the choice of page and status is all in Answer.
MHD_Result AnswerRequest(void* transport, MHD_Connection* connection, const char* url,
                         const char* method, const char* /*version*/, const char* /*uploadData*/,
                         size_t* /*uploadSize*/, void** /*state*/) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    std::string contentType;
    std::string body;
    // Without a descriptor Answer gets -1; it then can't tell the local address and answers a
    // known page with status 500.
    const int status = static_cast<const LxiPageTransport*>(transport)->Answer(
        info != nullptr ? info->connect_fd : -1, method, url, contentType, body);
    // body is gone when this function returns, while the response may still be waiting to be sent,
    // so libmicrohttpd has to take a copy.
    MHD_Response* response =
        MHD_create_response_from_buffer(body.size(), body.data(), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) {
        return MHD_NO;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, contentType.c_str());
    // HTTP requires a 405 reply to name the methods that are allowed.
    if (status == MHD_HTTP_METHOD_NOT_ALLOWED) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    }
    // The page is the server's state of this moment.
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    const MHD_Result queued =
        MHD_queue_response(connection, static_cast<unsigned>(status), response);
    // Gives up only our reference; a queued response keeps its own until it is sent. So this is
    // right whether or not queueing worked.
    MHD_destroy_response(response);
    return queued;
}

// Serve compares this before and after a run to see whether connections ended.
unsigned Connections(MHD_Daemon* daemon) {
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_CURRENT_CONNECTIONS);
    return info != nullptr ? info->num_connections : 0;
}

// Any family but AF_INET is read as IPv6, so callers must have checked the family and that there
// is an address at all.
bool IsAnyAddress(const sockaddr* address) {
    if (address->sa_family == AF_INET) {
        return reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr == htonl(INADDR_ANY);
    }
    return IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
}

// Compares addresses only, not ports: the page and the instrument's sockets share a host but
// listen on different ports.
bool SameHost(const sockaddr* one, const sockaddr* other) {
    if (one->sa_family != other->sa_family) {
        return false;
    }
    if (one->sa_family == AF_INET) {
        return reinterpret_cast<const sockaddr_in*>(one)->sin_addr.s_addr ==
               reinterpret_cast<const sockaddr_in*>(other)->sin_addr.s_addr;
    }
    return IN6_ARE_ADDR_EQUAL(&reinterpret_cast<const sockaddr_in6*>(one)->sin6_addr,
                              &reinterpret_cast<const sockaddr_in6*>(other)->sin6_addr);
}

// In host order, ready to be printed in a URL or a resource string.
std::uint16_t PortOf(const sockaddr* address) {
    return ntohs(address->sa_family == AF_INET
                     ? reinterpret_cast<const sockaddr_in*>(address)->sin_port
                     : reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
}

} // namespace

LxiPageTransport::LxiPageTransport(EventLoop& loop, Instrument& instrument,
                                   std::vector<OwnedDescriptor> listeners,
                                   std::vector<AllowedNetwork> allowed,
                                   std::vector<SocketAddress> scpiAddresses, Vxi11Reach vxi11,
                                   LxiPageLimits limits,
                                   std::function<void(const std::string&)> log)
    : m_loop(loop), m_instrument(instrument), m_listeners(std::move(listeners)),
      m_allowed(std::move(allowed)), m_scpiAddresses(std::move(scpiAddresses)),
      m_vxi11(std::move(vxi11)), m_log(std::move(log)) {
    for (const auto& listener : m_listeners) {
        // libmicrohttpd closes the socket it was given when it stops: it gets a copy, and the
        // listener stays ours to close once.
        const int copy = fcntl(listener.Get(), F_DUPFD_CLOEXEC, 0);
        if (copy < 0) {
            throw std::runtime_error(std::string("HTTP listener: ") + std::strerror(errno));
        }
        auto daemon = std::make_unique<Daemon>();
        // MHD_USE_EPOLL without a thread flag: libmicrohttpd does its work only when Serve calls
        // MHD_run. The port argument is 0 because the listening socket is given. The options are
        // variable arguments and aren't converted, so the limits must have the types libmicrohttpd
        // reads: unsigned int for connections and seconds, size_t for memory. Both callbacks get
        // this, so the transport must stay at its address.
        daemon->daemon = MHD_start_daemon(
            MHD_USE_EPOLL, 0, AdmitClient, this, AnswerRequest, this, MHD_OPTION_LISTEN_SOCKET,
            copy, MHD_OPTION_CONNECTION_LIMIT, limits.maxConnections, MHD_OPTION_CONNECTION_TIMEOUT,
            limits.idleSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits.memoryPerConnection,
            MHD_OPTION_END);
        if (daemon->daemon == nullptr) {
            ::close(copy);
            throw std::runtime_error("libmicrohttpd could not serve " +
                                     LocalAddressText(listener.Get()));
        }
        const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon->daemon, MHD_DAEMON_INFO_EPOLL_FD);
        daemon->epoll = info != nullptr ? info->epoll_fd : -1;
        // Taken before the move, which leaves daemon empty; the object itself stays where it is.
        Daemon& served = *daemon;
        m_daemons.push_back(std::move(daemon));
        if (served.epoll < 0) {
            throw std::runtime_error("libmicrohttpd has no epoll descriptor");
        }
        // An epoll descriptor becomes readable when anything in its set is ready, so this one
        // watch covers the listening socket and all its connections.
        m_loop.Watch(served.epoll, POLLIN, [this, &served](short) { Serve(served); });
        ScheduleTimeout(served);
    }
}

// The watch and the timer go first: their callbacks would use the daemon, and MHD_stop_daemon
// closes the epoll descriptor. It also closes the copied listening socket, not the one in
// m_listeners.
LxiPageTransport::~LxiPageTransport() {
    for (const auto& daemon : m_daemons) {
        if (daemon->epoll >= 0) {
            m_loop.Unwatch(daemon->epoll);
        }
        m_loop.CancelTimer(daemon->timeout);
        MHD_stop_daemon(daemon->daemon);
    }
}

// Runs when the epoll descriptor is ready or a timer is due. Each run ends by setting the next
// timer, because the run may have changed what libmicrohttpd waits for.
void LxiPageTransport::Serve(Daemon& daemon) {
    const unsigned before = Connections(daemon.daemon);
    MHD_run(daemon.daemon);
    if (Connections(daemon.daemon) < before) {
        // At its connection limit libmicrohttpd takes its listening socket out of its epoll
        // set, and puts it back only at the start of a run: connections freed at the end of
        // this one would otherwise leave the page deaf until some later event.
        m_loop.CancelTimer(daemon.timeout);
        // Due at once, but through the loop rather than by a direct call, so other descriptors get
        // their turn. Going from 8 connections to 7 brings one more run; if that one stays at 7,
        // it ends in ScheduleTimeout.
        daemon.timeout = m_loop.StartTimer(EventLoop::Clock::now(), [this, &daemon] {
            daemon.timeout = 0;
            Serve(daemon);
        });
        return;
    }
    ScheduleTimeout(daemon);
}

// Replaces the old timer instead of adding one, so a daemon has at most one. The timer is what
// closes idle connections, as no descriptor becomes ready for them.
void LxiPageTransport::ScheduleTimeout(Daemon& daemon) {
    m_loop.CancelTimer(daemon.timeout);
    daemon.timeout = 0;
    MHD_UNSIGNED_LONG_LONG milliseconds = 0;
    // MHD_NO: nothing of libmicrohttpd's waits for a time, only for its descriptors.
    if (MHD_get_timeout(daemon.daemon, &milliseconds) == MHD_YES) {
        daemon.timeout = m_loop.StartTimer(
            EventLoop::Clock::now() + std::chrono::milliseconds(milliseconds), [this, &daemon] {
                // This timer has fired; clearing its id first keeps Serve from cancelling one that
                // is already spent.
                daemon.timeout = 0;
                Serve(daemon);
            });
    }
}

bool LxiPageTransport::Admits(const sockaddr* client) const {
    // An empty list admits everyone; the list restricts only once it has an entry.
    if (m_allowed.empty() || IsAllowed(m_allowed, client)) {
        return true;
    }
    const socklen_t length =
        client->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    m_log("HTTP " + SocketAddressText(client, length) + " refused: not in --allow");
    return false;
}

// Fills contentType and body on every path and returns the HTTP status. The path is checked before
// the method, so an unknown path is 404 whatever the method.
int LxiPageTransport::Answer(int connectionSocket, const std::string& method,
                             const std::string& url, std::string& contentType,
                             std::string& body) const {
    contentType = "text/plain; charset=utf-8";
    const bool known = url == "/" || url == identificationPath;
    if (!known) {
        body = "Not found: this instrument serves / and /lxi/identification\n";
        return MHD_HTTP_NOT_FOUND;
    }
    // HEAD is answered like GET, with the whole page built; libmicrohttpd sends the headers and
    // leaves out the body.
    if (method != MHD_HTTP_METHOD_GET && method != MHD_HTTP_METHOD_HEAD) {
        body = "Method not allowed: only GET\n";
        return MHD_HTTP_METHOD_NOT_ALLOWED;
    }
    const auto identity = ParseIdentity(m_instrument.identity);
    SocketAddress local;
    if (connectionSocket >= 0) {
        local = BoundAddress(connectionSocket);
    }
    char host[NI_MAXHOST] = "";
    // The length is tested first, since getnameinfo can do nothing with an empty address.
    // NI_NUMERICHOST keeps it from asking a name server, which could hold up the loop.
    if (local.length == 0 || !identity ||
        getnameinfo(reinterpret_cast<const sockaddr*>(&local.storage), local.length, host,
                    sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) {
        body = "The instrument can't tell who it is\n";
        return MHD_HTTP_INTERNAL_SERVER_ERROR;
    }
    const auto* here = reinterpret_cast<const sockaddr*>(&local.storage);
    PageLocation location{host, PortOf(here), {}};
    // Only what listens where this client reached the page: another address may not be
    // reachable from it.
    const auto reachable = [here](const SocketAddress& listening) {
        const auto* address = reinterpret_cast<const sockaddr*>(&listening.storage);
        return listening.length > 0 && address->sa_family == here->sa_family &&
               (IsAnyAddress(address) || SameHost(address, here));
    };
    for (const auto& scpi : m_scpiAddresses) {
        if (reachable(scpi)) {
            location.resources.push_back(
                SocketResource(host, PortOf(reinterpret_cast<const sockaddr*>(&scpi.storage))));
        }
    }
    for (const auto& core : m_vxi11.addresses) {
        if (reachable(core)) {
            location.resources.push_back(
                InstrResource(host, PortOf(reinterpret_cast<const sockaddr*>(&core.storage)),
                              m_vxi11.registered));
        }
    }
    // Returns before the state is gathered, so asking for the XML never makes the card read its
    // port.
    if (url == identificationPath) {
        contentType = "text/xml; charset=utf-8";
        body = LxiIdentificationXml(*identity, location);
        return MHD_HTTP_OK;
    }
    HeldState state;
    state.output1Volts = m_instrument.outputVolts[0];
    state.output2Volts = m_instrument.outputVolts[1];
    state.portP0 = m_instrument.portP0;
    // The one value read from the card for this request; the others are those the server holds.
    state.portP1 = m_instrument.card.ReadPortP1();
    state.readOnly = m_instrument.readOnly;
    contentType = "text/html; charset=utf-8";
    body = LxiWelcomePage(*identity, location, state);
    return MHD_HTTP_OK;
}
