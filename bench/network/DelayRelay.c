/* A slow link in user space, for kernels built without netem: a TCP relay on loopback that
   holds every byte it gets for DELAY_US microseconds before passing it on, in each direction,
   so one round trip through it takes twice that. Prints its port; runs until killed.
   Usage: DelayRelay TARGET_PORT DELAY_US */
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

/* Pairs every accepted loopback connection with a new one to the target port and carries bytes
   both ways through timed queues, all in one thread. A pass of the loop waits for a socket or the
   earliest due chunk, reads, sends what is due, closes finished links and only then accepts. That
   order keeps the pointers gathered for polling good while they are read from, since no link
   closes before then. */
enum { MaxLinks = 8, ChunkBytes = 65536 };

/* Header and bytes share one allocation, so one free() releases both. The same delay is added to a
   clock that never runs back, so the front of a queue is the chunk due first and the only one to
   look at. */
struct Chunk {
    struct Chunk* next;
    long long dueUs;
    size_t length;
    char bytes[];
};

/* One direction of a link: what was read from `from` waits in the queue until it is due for
   `to`. */
struct Direction {
    int from;
    int to;
    struct Chunk* first;
    struct Chunk* last;
    /* Set at end of stream or on a failed read: the socket is no longer polled, while chunks
       already queued are still sent. */
    int ended;
};

struct Link {
    struct Direction ways[2];
    int open;
};

static struct Link links[MaxLinks];
static long long delayUs;

static long long NowUs(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

static void NoDelay(int socket) {
    const int on = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

/* Both directions name the same two sockets, so closing the pair in ways[0] closes each just once.
   Zeroing the slot clears `open`, which frees it for the next connection. */
static void CloseLink(struct Link* link) {
    for (int i = 0; i < 2; ++i) {
        struct Chunk* chunk = link->ways[i].first;
        while (chunk != NULL) {
            struct Chunk* next = chunk->next;
            free(chunk);
            chunk = next;
        }
    }
    close(link->ways[0].from);
    close(link->ways[0].to);
    memset(link, 0, sizeof *link);
}

/* Makes one recv() and queues the result as a single chunk with its own due time. Any poll event
   leads here, hang-ups and errors included, because recv() then returns zero or less and ends the
   direction. */
static void Receive(struct Direction* way) {
    struct Chunk* chunk = malloc(sizeof *chunk + ChunkBytes);
    if (chunk == NULL) {
        way->ended = 1;
        return;
    }
    const ssize_t received = recv(way->from, chunk->bytes, ChunkBytes, 0);
    if (received <= 0) {
        free(chunk);
        way->ended = 1;
        return;
    }
    chunk->next = NULL;
    chunk->dueUs = NowUs() + delayUs;
    chunk->length = (size_t)received;
    if (way->last != NULL) {
        way->last->next = chunk;
    } else {
        way->first = chunk;
    }
    way->last = chunk;
}

/* Sends what is due; a peer that takes less than a chunk keeps the rest at the front. */
static void SendDue(struct Direction* way, long long nowUs) {
    while (way->first != NULL && way->first->dueUs <= nowUs) {
        struct Chunk* chunk = way->first;
        /* A blocking send would let one slow reader hold up every link in this thread. Without
           MSG_NOSIGNAL, writing to a closed peer would raise SIGPIPE and end the relay. */
        const ssize_t sent =
            send(way->to, chunk->bytes, chunk->length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent <= 0) {
            return;
        }
        /* If 40000 of 65536 bytes are taken, the other 25536 move to the start. dueUs stays as it
           was, so they remain due on the next pass. */
        if ((size_t)sent < chunk->length) {
            memmove(chunk->bytes, chunk->bytes + sent, chunk->length - (size_t)sent);
            chunk->length -= (size_t)sent;
            return;
        }
        way->first = chunk->next;
        /* An emptied queue must forget its tail too, or Receive would link the next chunk to freed
           memory. */
        if (way->first == NULL) {
            way->last = NULL;
        }
        free(chunk);
    }
}

static int Connect(int port) {
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    const struct sockaddr_in address = {.sin_family = AF_INET,
                                        .sin_port = htons((unsigned short)port),
                                        .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
    if (connect(server, (const struct sockaddr*)&address, sizeof address) != 0) {
        close(server);
        return -1;
    }
    NoDelay(server);
    return server;
}

int main(int argc, char* argv[]) {
    if (argc != 3) {
        fprintf(stderr, "Usage: DelayRelay TARGET_PORT DELAY_US\n");
        return 2;
    }
    const int targetPort = atoi(argv[1]);
    delayUs = atoll(argv[2]);
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address = {.sin_family = AF_INET, .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
    socklen_t length = sizeof address;
    /* No port is set, so bind() picks a free one and getsockname() reads it back for printing. */
    if (bind(listener, (struct sockaddr*)&address, sizeof address) != 0 ||
        listen(listener, 16) != 0 ||
        getsockname(listener, (struct sockaddr*)&address, &length) != 0) {
        perror("DelayRelay");
        return 1;
    }
    printf("%d\n", ntohs(address.sin_port));
    fflush(stdout);

    for (;;) {
        struct pollfd polled[1 + 2 * MaxLinks];
        /* Parallel to polled: wayOf[i] is the direction that reads from polled[i]. Entry 0 is the
           listener's and stays unset. */
        struct Direction* wayOf[1 + 2 * MaxLinks];
        nfds_t count = 0;
        polled[count++] = (struct pollfd){listener, POLLIN, 0};
        long long nowUs = NowUs();
        long long nextDueUs = -1;
        for (int i = 0; i < MaxLinks; ++i) {
            if (!links[i].open) {
                continue;
            }
            for (int w = 0; w < 2; ++w) {
                struct Direction* way = &links[i].ways[w];
                if (!way->ended) {
                    wayOf[count] = way;
                    polled[count++] = (struct pollfd){way->from, POLLIN, 0};
                }
                if (way->first != NULL && (nextDueUs < 0 || way->first->dueUs < nextDueUs)) {
                    nextDueUs = way->first->dueUs;
                }
            }
        }
        /* To the microsecond: poll's milliseconds would stretch a 0.5 ms delay to 1 ms. */
        struct timespec wait = {0, 0};
        /* A chunk due in 300 microseconds gives 300000 ns, and one already due leaves the wait at
           zero. With nothing queued, ppoll() gets NULL and waits for the sockets alone. */
        if (nextDueUs > nowUs) {
            wait.tv_sec = (time_t)((nextDueUs - nowUs) / 1000000);
            wait.tv_nsec = (long)((nextDueUs - nowUs) % 1000000) * 1000;
        }
        ppoll(polled, count, nextDueUs >= 0 ? &wait : NULL, NULL);
        for (nfds_t i = 1; i < count; ++i) {
            if (polled[i].revents != 0) {
                Receive(wayOf[i]);
            }
        }
        nowUs = NowUs();
        for (int i = 0; i < MaxLinks; ++i) {
            if (!links[i].open) {
                continue;
            }
            SendDue(&links[i].ways[0], nowUs);
            SendDue(&links[i].ways[1], nowUs);
            /* Either end gone: once what it sent has been passed on, the other end goes too. */
            const int drained = links[i].ways[0].first == NULL && links[i].ways[1].first == NULL;
            if ((links[i].ways[0].ended || links[i].ways[1].ended) && drained) {
                CloseLink(&links[i]);
            }
        }
        if ((polled[0].revents & POLLIN) != 0) {
            const int client = accept(listener, NULL, NULL);
            int slot = 0;
            while (slot < MaxLinks && links[slot].open) {
                ++slot;
            }
            /* With all eight slots taken, or no connection to the target, the client is closed at
               once. */
            const int server = client >= 0 && slot < MaxLinks ? Connect(targetPort) : -1;
            if (server < 0) {
                close(client);
                continue;
            }
            NoDelay(client);
            links[slot].open = 1;
            links[slot].ways[0] = (struct Direction){client, server, NULL, NULL, 0};
            links[slot].ways[1] = (struct Direction){server, client, NULL, NULL, 0};
        }
    }
}
