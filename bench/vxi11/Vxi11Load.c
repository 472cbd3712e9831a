/* Drives a VXI-11 core channel as a VISA client does: CLIENTS connections, each with a link,
   writing QUERY (END) and reading its reply, for SECONDS. Prints "queries/s p50-µs p99-µs",
   as ScpiLoad does for the raw socket. The port is the core channel's: no portmapper asked.
   Usage: Vxi11Load PORT CLIENTS SECONDS QUERY */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

/* Measures a VXI-11 server with one thread, connection and link per client, speaking ONC RPC over
   TCP by hand. Call, Word and Opaque build a message, Send completes and sends it, and Reply
   strips the header from the answer. Each connection has one call under way at a time, so the next
   reply belongs to the last call. Drive times a write together with the reads that fetch its
   answer, and main merges and sorts the samples after joining the threads. */
enum {
    MaxSamples = 4000000,
    CoreProgram = 0x0607AF,
    CreateLink = 10,
    DeviceWrite = 11,
    DeviceRead = 12,
    FlagEnd = 8,
    ReasonEnd = 4
};

static int port;
static double seconds;
static char query[256];
static size_t queryLength;

struct Worker {
    pthread_t thread;
    double* samples;
    size_t count;
};

/* `used` is both the length so far and the place of the next write; Call resets it, so a Message
   can start out uninitialised. */
struct Message {
    unsigned char bytes[1024];
    size_t used;
};

static double Now(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

static void Word(struct Message* message, uint32_t value) {
    const uint32_t big = htonl(value);
    memcpy(message->bytes + message->used, &big, 4);
    message->used += 4;
}

/* The length word holds the true length and zeros fill up to a multiple of four: "inst0" is sent
   as 5, its five bytes and three zeros. Padding by `used` works because everything before it is
   whole words. */
static void Opaque(struct Message* message, const char* data, size_t length) {
    Word(message, (uint32_t)length);
    memcpy(message->bytes + message->used, data, length);
    message->used += length;
    while (message->used % 4 != 0) {
        message->bytes[message->used++] = 0;
    }
}

/* Record mark, then the call header with empty credentials. */
static void Call(struct Message* message, uint32_t xid, uint32_t procedure) {
    message->used = 0;
    /* Holds the place of the record mark, which Send fills in once the length is known. The xid
       therefore sits at byte 4, where Drive replaces it later. */
    Word(message, 0);
    Word(message, xid);
    /* A message type of 0 marks a call, and the 2 after it is the RPC version. */
    Word(message, 0);
    Word(message, 2);
    Word(message, CoreProgram);
    Word(message, 1);
    Word(message, procedure);
    /* Credentials and verifier, each with flavour 0 and length 0. The arguments start after these,
       at byte 44. */
    for (int i = 0; i < 4; ++i) {
        Word(message, 0);
    }
}

static void Send(int connection, struct Message* message) {
    /* The top bit marks the last fragment, and the rest is the length without the mark itself. The
       link request is 68 bytes in all, so its mark is 0x80000040. */
    const uint32_t mark = htonl(0x80000000U | (uint32_t)(message->used - 4));
    memcpy(message->bytes, &mark, 4);
    if (send(connection, message->bytes, message->used, 0) != (ssize_t)message->used) {
        perror("Vxi11Load");
        exit(1);
    }
}

/* TCP may hand over a record in pieces, so this reads on until exactly `length` bytes are in. */
static void ReceiveAll(int connection, unsigned char* into, size_t length) {
    size_t used = 0;
    while (used < length) {
        const ssize_t received = recv(connection, into + used, length - used, 0);
        if (received <= 0) {
            fprintf(stderr, "Vxi11Load: the server closed the connection\n");
            exit(1);
        }
        used += (size_t)received;
    }
}

/* The reply's results after its accepted header (xid, direction, status, verifier, status). */
static size_t Reply(int connection, unsigned char* results, size_t room) {
    uint32_t mark;
    ReceiveAll(connection, (unsigned char*)&mark, 4);
    /* Drops the last-fragment bit. The whole reply is expected in one fragment, and 24 bytes are
       the six header words that must be there before the status can be read. */
    const size_t length = ntohl(mark) & 0x7FFFFFFFU;
    if (length > room || length < 24) {
        fprintf(stderr, "Vxi11Load: a reply of %zu bytes\n", length);
        exit(1);
    }
    ReceiveAll(connection, results, length);
    uint32_t status;
    /* The sixth word, at byte 20, is the accept status as long as the verifier is empty; 0 means
       the call was carried out. */
    memcpy(&status, results + 20, 4);
    if (ntohl(status) != 0) {
        fprintf(stderr, "Vxi11Load: the call was not accepted\n");
        exit(1);
    }
    memmove(results, results + 24, length - 24);
    return length - 24;
}

/* Copies the bytes out, so the buffer needs no alignment for uint32_t. The index counts words, not
   bytes. */
static uint32_t WordAt(const unsigned char* bytes, size_t index) {
    uint32_t value;
    memcpy(&value, bytes + index * 4, 4);
    return ntohl(value);
}

static void* Drive(void* argument) {
    struct Worker* worker = argument;
    const int connection = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address = {.sin_family = AF_INET,
                                  .sin_port = htons((unsigned short)port),
                                  .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
    if (connect(connection, (struct sockaddr*)&address, sizeof address) != 0) {
        perror("Vxi11Load");
        exit(1);
    }
    const int on = 1;
    setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    enum { ReplyRoom = 1 << 20 };
    unsigned char* own = malloc(ReplyRoom);
    struct Message message;
    uint32_t xid = 1;
    Call(&message, xid++, CreateLink);
    /* Client id, no lock wanted, no lock timeout, then the device name: the order is fixed by the
       protocol. */
    Word(&message, 1);
    Word(&message, 0);
    Word(&message, 0);
    Opaque(&message, "inst0", 5);
    Send(connection, &message);
    Reply(connection, own, ReplyRoom);
    if (WordAt(own, 0) != 0) {
        fprintf(stderr, "Vxi11Load: no link\n");
        exit(1);
    }
    const uint32_t link = WordAt(own, 1);
    struct Message write;
    /* The write and read calls are built once with xid 0. In the loop only their xid changes,
       which keeps the cost of building them out of the samples. */
    Call(&write, 0, DeviceWrite);
    Word(&write, link);
    Word(&write, 10000);
    Word(&write, 0);
    Word(&write, FlagEnd);
    Opaque(&write, query, queryLength);
    struct Message read;
    Call(&read, 0, DeviceRead);
    Word(&read, link);
    Word(&read, 65536);
    Word(&read, 10000);
    Word(&read, 0);
    Word(&read, 0);
    Word(&read, 0);
    const double end = Now() + seconds;
    while (worker->count < MaxSamples / 8) {
        const double start = Now();
        if (start >= end) {
            break;
        }
        const uint32_t writeXid = htonl(xid++);
        memcpy(write.bytes + 4, &writeXid, 4);
        Send(connection, &write);
        Reply(connection, own, ReplyRoom);
        /* Starts at zero so that at least one read is made. An answer longer than one read comes
           in several, each a call with a new xid, until the server reports END; together they make
           one sample. */
        uint32_t reason = 0;
        while ((reason & ReasonEnd) == 0) {
            const uint32_t readXid = htonl(xid++);
            memcpy(read.bytes + 4, &readXid, 4);
            Send(connection, &read);
            Reply(connection, own, ReplyRoom);
            if (WordAt(own, 0) != 0) {
                fprintf(stderr, "Vxi11Load: read error %u\n", WordAt(own, 0));
                exit(1);
            }
            reason = WordAt(own, 1);
        }
        worker->samples[worker->count++] = Now() - start;
    }
    free(own);
    close(connection);
    return NULL;
}

static int Compare(const void* a, const void* b) {
    const double x = *(const double*)a;
    const double y = *(const double*)b;
    return (x > y) - (x < y);
}

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: Vxi11Load PORT CLIENTS SECONDS QUERY\n");
        return 2;
    }
    port = atoi(argv[1]);
    const int clients = atoi(argv[2]);
    seconds = atof(argv[3]);
    /* No newline is added: FlagEnd on the write tells the server where the query ends. */
    queryLength = (size_t)snprintf(query, sizeof query, "%s", argv[4]);
    /* Checked before any thread starts, since workers has room for 64. */
    if (clients < 1 || clients > 64) {
        fprintf(stderr, "Vxi11Load: 1 to 64 clients\n");
        return 2;
    }
    struct Worker workers[64];
    for (int i = 0; i < clients; ++i) {
        workers[i] = (struct Worker){.samples = malloc(sizeof(double) * (MaxSamples / 8))};
        pthread_create(&workers[i].thread, NULL, Drive, &workers[i]);
    }
    double* all = malloc(sizeof(double) * MaxSamples);
    size_t total = 0;
    for (int i = 0; i < clients; ++i) {
        pthread_join(workers[i].thread, NULL);
        memcpy(all + total, workers[i].samples, workers[i].count * sizeof(double));
        total += workers[i].count;
        free(workers[i].samples);
    }
    qsort(all, total, sizeof(double), Compare);
    /* The rate divides by the time asked for, not the time taken; rounds still running at the end
       are included. */
    printf("%.0f %.1f %.1f\n", (double)total / seconds, all[total / 2] * 1e6,
           all[total * 99 / 100] * 1e6);
    free(all);
    return 0;
}
