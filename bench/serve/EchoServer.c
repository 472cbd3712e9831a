/* The floor of a round trip over loopback on this machine: one thread, poll, every byte sent
   back as it came. Prints its port; runs until killed. */
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

/* Serves up to 64 loopback connections from one poll loop that returns each block to its sender.
   polled is the only table and lives on from round to round: entry 0 is the listener, entries 1 to
   count are the connections. */
enum { MaxClients = 64 };

int main(void) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address = {.sin_family = AF_INET, .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
    socklen_t length = sizeof address;
    if (bind(listener, (struct sockaddr*)&address, sizeof address) != 0 ||
        listen(listener, 16) != 0 ||
        getsockname(listener, (struct sockaddr*)&address, &length) != 0) {
        perror("EchoServer");
        return 1;
    }
    printf("%d\n", ntohs(address.sin_port));
    fflush(stdout);
    struct pollfd polled[MaxClients + 1];
    int count = 0;
    polled[0] = (struct pollfd){listener, POLLIN, 0};
    for (;;) {
        poll(polled, (nfds_t)count + 1, -1);
        for (int i = 1; i <= count; ++i) {
            if (polled[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            /* Anything beyond 4096 bytes stays in the socket, and the next poll() reports it
               again. */
            const ssize_t received = recv(polled[i].fd, buffer, sizeof buffer, 0);
            if (received <= 0) {
                close(polled[i].fd);
                /* The last entry fills the gap and is looked at next: with count 3 and i 1, entry
                   3 moves to 1, count becomes 2 and the loop resumes at 1. */
                polled[i--] = polled[count--];
                continue;
            }
            send(polled[i].fd, buffer, (size_t)received, MSG_NOSIGNAL);
        }
        if ((polled[0].revents & POLLIN) != 0 && count < MaxClients) {
            const int socket = accept(listener, NULL, NULL);
            const int on = 1;
            setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            polled[++count] = (struct pollfd){socket, POLLIN, 0};
        }
    }
}
