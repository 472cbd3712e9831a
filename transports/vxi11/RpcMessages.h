// ONC RPC calls read and replies written with libtirpc's XDR routines, for a server that keeps
// its own connections: the header of a call, its arguments, and each kind of reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <rpc/rpc.h>

struct RpcCall {
    std::uint32_t xid = 0;
    std::uint32_t program = 0;
    std::uint32_t version = 0;
    std::uint32_t procedure = 0;
    // The record's bytes after the header: the procedure's arguments.
    std::string_view arguments;
};

enum class RpcCallProblem {
    // Not a call at all (a reply, or bytes that don't read as a header): nothing to answer.
    NotACall,
    // A call of another RPC version than 2: answered with RPC_MISMATCH.
    WrongRpcVersion,
};

struct RpcCallHeader {
    std::optional<RpcCall> call;
    RpcCallProblem problem = RpcCallProblem::NotACall;
    // Known as soon as the record has one, so even a refused call gets its answer.
    std::uint32_t xid = 0;
};

RpcCallHeader ReadRpcCall(std::string_view record);

// The arguments read into result (zeroed first) by an rpcgen routine; whatever it allocated is
// for FreeRpcArguments, also after a failure.
bool ReadRpcArguments(std::string_view arguments, xdrproc_t routine, void* result);
void FreeRpcArguments(xdrproc_t routine, void* result);

// The reply of a call that ran: result written by routine.
std::string SuccessReply(std::uint32_t xid, xdrproc_t routine, const void* result);
// PROG_UNAVAIL, PROC_UNAVAIL, GARBAGE_ARGS, SYSTEM_ERR.
std::string RefusedReply(std::uint32_t xid, accept_stat why);
// PROG_MISMATCH with the versions served.
std::string ProgramVersionReply(std::uint32_t xid, std::uint32_t low, std::uint32_t high);
std::string RpcVersionReply(std::uint32_t xid);
