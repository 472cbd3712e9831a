/* The yardstick of zentavo-cli serve: one thread, poll, the same card calls, every line answered
   with the twelve differential inputs written "%.17g". Prints its port; runs until killed. */
#include "contract/ZentavoLibrary.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

/* Opens the card, then serves up to 64 loopback clients from one poll loop. Bytes collect in a
   client's own buffer until a newline completes a line; Answer then reads the card afresh,
   whatever the line said. Clients stay packed at the front of their table, and polled[i + 1] must
   match clients[i] throughout a round. */
enum { MaxClients = 64, LineBytes = 4096 };

struct Client {
    int socket;
    char line[LineBytes];
    size_t used;
};

static struct Client clients[MaxClients];
static int clientCount;

static void Answer(int socket) {
    char reply[12 * 32];
    size_t length = 0;
    for (int channel = 0; channel < 12; ++channel) {
        /* The channel number goes into both halves of the byte: channel 3 gives 0x33, channel 11
           gives 0xBB. */
        length += (size_t)snprintf(reply + length, sizeof reply - length, "%s%.17g",
                                   channel > 0 ? "," : "",
                                   getADV(1, (unsigned char)(channel << 4 | channel)));
    }
    /* Replaces the terminating NUL. A finite value takes at most 24 characters and a comma, so
       twelve need no more than 300 of the 384 bytes. */
    reply[length++] = '\n';
    send(socket, reply, length, MSG_NOSIGNAL);
}

int main(void) {
    if (enableDLLmessages_OstrelInit(0) == 0 || InitZentavoDevice(0) == 0 ||
        IsZentavoInitialized() == 0) {
        fprintf(stderr, "BareScpiServer: the card did not open\n");
        return 3;
    }
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address = {.sin_family = AF_INET, .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
    socklen_t length = sizeof address;
    if (bind(listener, (struct sockaddr*)&address, sizeof address) != 0 ||
        listen(listener, 16) != 0 ||
        getsockname(listener, (struct sockaddr*)&address, &length) != 0) {
        perror("BareScpiServer");
        return 1;
    }
    printf("%d\n", ntohs(address.sin_port));
    /* Output to a pipe is held back until flushed, and the loop below never ends. */
    fflush(stdout);
    struct pollfd polled[MaxClients + 1];
    for (;;) {
        polled[0] = (struct pollfd){listener, POLLIN, 0};
        for (int i = 0; i < clientCount; ++i) {
            polled[i + 1] = (struct pollfd){clients[i].socket, POLLIN, 0};
        }
        poll(polled, (nfds_t)clientCount + 1, -1);
        for (int i = 0; i < clientCount; ++i) {
            if (polled[i + 1].revents == 0) {
                continue;
            }
            struct Client* client = &clients[i];
            const ssize_t received =
                recv(client->socket, client->line + client->used, LineBytes - client->used, 0);
            if (received <= 0) {
                close(client->socket);
                /* The last client fills the gap and brings its poll result along; stepping i back
                   has it handled in this same round. */
                clients[i] = clients[--clientCount];
                polled[i + 1] = polled[clientCount + 1];
                --i;
                continue;
            }
            client->used += (size_t)received;
            char* newline;
            /* One recv() may bring several lines, and each gets its own reply, in order. */
            while ((newline = memchr(client->line, '\n', client->used)) != NULL) {
                Answer(client->socket);
                const size_t rest = client->used - (size_t)(newline + 1 - client->line);
                memmove(client->line, newline + 1, rest);
                client->used = rest;
            }
            /* A full buffer without a newline is dropped. This also keeps the next recv() from
               asking for zero bytes, whose result of 0 would look like a closed connection. */
            if (client->used == LineBytes) {
                client->used = 0;
            }
        }
        if ((polled[0].revents & POLLIN) != 0 && clientCount < MaxClients) {
            const int socket = accept(listener, NULL, NULL);
            const int on = 1;
            setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            clients[clientCount++] = (struct Client){.socket = socket};
        }
    }
}
