// The RPC layer's messages through libtirpc: we frame the records, it reads and writes them.
#include "transports/vxi11/RpcMessages.h"

#include <cstring>
#include <vector>

namespace {

// Turns a record's bytes into a call header plus a view of its arguments, and builds replies as
// unframed strings. ReadRpcCall checks the first three words by hand before libtirpc decodes the
// header. The caller then passes the arguments to ReadRpcArguments, and each reply function fills
// an rpc_msg that Encoded serialises.
constexpr std::size_t wordBytes = 4;
constexpr std::uint32_t callDirection = 0;
constexpr std::uint32_t rpcVersion = 2;

// Reads a big-endian word; the caller has checked the size. Index 2 covers bytes 8 to 11, so 00 00
// 00 02 gives 2. The unsigned cast keeps bytes from 0x80 up from sign-extending.
std::uint32_t WordAt(std::string_view bytes, std::size_t index) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < wordBytes; ++i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[index * wordBytes + i]);
    }
    return value;
}

// Encodes message, whose results (if any) are written by its own routine, into a new string.
std::string Encoded(rpc_msg& message) {
    std::vector<char> buffer(xdr_sizeof(reinterpret_cast<xdrproc_t>(xdr_replymsg), &message));
    XDR stream;
    xdrmem_create(&stream, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
    std::string encoded;
    // When encoding fails, the caller gets an empty string.
    if (xdr_replymsg(&stream, &message)) {
        encoded.assign(buffer.data(), xdr_getpos(&stream));
    }
    xdr_destroy(&stream);
    return encoded;
}

rpc_msg AcceptedMessage(std::uint32_t xid, accept_stat status) {
    rpc_msg message{};
    message.rm_xid = xid;
    message.rm_direction = REPLY;
    message.rm_reply.rp_stat = MSG_ACCEPTED;
    message.acpted_rply.ar_verf = _null_auth;
    message.acpted_rply.ar_stat = status;
    return message;
}

} // namespace

RpcCallHeader ReadRpcCall(std::string_view record) {
    RpcCallHeader header;
    // Too short for xid, direction and RPC version: 11 bytes leave xid 0 and the problem NotACall.
    if (record.size() < 3 * wordBytes) {
        return header;
    }
    header.xid = WordAt(record, 0);
    if (WordAt(record, 1) != callDirection) {
        return header;
    }
    // libtirpc refuses another version without saying so; it is told apart here to be answered.
    if (WordAt(record, 2) != rpcVersion) {
        header.problem = RpcCallProblem::WrongRpcVersion;
        return header;
    }
    // Credentials and verifier land in buffers of their largest allowed size: nothing of a
    // peer's choosing is allocated.
    char credentials[MAX_AUTH_BYTES];
    char verifier[MAX_AUTH_BYTES];
    rpc_msg message{};
    message.rm_call.cb_cred.oa_base = credentials;
    message.rm_call.cb_verf.oa_base = verifier;
    XDR stream;
    xdrmem_create(&stream, const_cast<char*>(record.data()), static_cast<u_int>(record.size()),
                  XDR_DECODE);
    if (xdr_callmsg(&stream, &message)) {
        RpcCall call;
        call.xid = static_cast<std::uint32_t>(message.rm_xid);
        call.program = static_cast<std::uint32_t>(message.rm_call.cb_prog);
        call.version = static_cast<std::uint32_t>(message.rm_call.cb_vers);
        call.procedure = static_cast<std::uint32_t>(message.rm_call.cb_proc);
        // A view into record, which must outlive the call. With empty credentials and verifier the
        // header is ten words, so arguments start at byte 40.
        call.arguments = record.substr(xdr_getpos(&stream));
        header.call = call;
    }
    xdr_destroy(&stream);
    return header;
}

// The caller zeroes result: a decoding routine takes a non-null pointer in it as memory to fill.
bool ReadRpcArguments(std::string_view arguments, xdrproc_t routine, void* result) {
    XDR stream;
    xdrmem_create(&stream, const_cast<char*>(arguments.data()),
                  static_cast<u_int>(arguments.size()), XDR_DECODE);
    const bool read = routine(&stream, result) != 0;
    xdr_destroy(&stream);
    return read;
}

// Runs the same routine in freeing mode; result itself stays the caller's.
void FreeRpcArguments(xdrproc_t routine, void* result) {
    xdr_free(routine, static_cast<char*>(result));
}

std::string SuccessReply(std::uint32_t xid, xdrproc_t routine, const void* result) {
    rpc_msg message = AcceptedMessage(xid, SUCCESS);
    message.acpted_rply.ar_results.where = static_cast<caddr_t>(const_cast<void*>(result));
    message.acpted_rply.ar_results.proc = routine;
    return Encoded(message);
}

// Nothing follows the status here, so why must be neither SUCCESS, which needs a result routine,
// nor PROG_MISMATCH, which needs versions.
std::string RefusedReply(std::uint32_t xid, accept_stat why) {
    rpc_msg message = AcceptedMessage(xid, why);
    return Encoded(message);
}

std::string ProgramVersionReply(std::uint32_t xid, std::uint32_t low, std::uint32_t high) {
    rpc_msg message = AcceptedMessage(xid, PROG_MISMATCH);
    message.acpted_rply.ar_vers.low = low;
    message.acpted_rply.ar_vers.high = high;
    return Encoded(message);
}

// A denied reply has no verifier, so AcceptedMessage doesn't fit; low and high are both 2, the one
// version ReadRpcCall accepts.
std::string RpcVersionReply(std::uint32_t xid) {
    rpc_msg message{};
    message.rm_xid = xid;
    message.rm_direction = REPLY;
    message.rm_reply.rp_stat = MSG_DENIED;
    message.rjcted_rply.rj_stat = RPC_MISMATCH;
    message.rjcted_rply.rj_vers.low = rpcVersion;
    message.rjcted_rply.rj_vers.high = rpcVersion;
    return Encoded(message);
}
