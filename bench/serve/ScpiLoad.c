/* Drives a line server as test executives do: CLIENTS connections, each sending QUERY and
   waiting for its reply line, for SECONDS. Prints "rounds/s p50-µs p99-µs".
   -w WRITE: each round first sends the command WRITE in a send() of its own, as a script's
   write() before its query(). -n: Nagle's algorithm stays on, as pyvisa-py leaves it.
   Usage: ScpiLoad [-n] [-w WRITE] PORT CLIENTS SECONDS QUERY */
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

/* Measures a line server with one thread and one connection per client, each running rounds back
   to back. main fills the shared settings before it starts a thread, and the threads only read
   them. Each Drive writes samples to its own Worker; main joins the threads, merges and sorts the
   samples and takes the percentiles from them. */
enum { MaxSamples = 4000000 };

static int port;
static double seconds;
static char query[256];
static size_t queryLength;
static char command[256];
static size_t commandLength;
static int nagle;

/* main allocates samples and frees them after the join. count belongs to the running thread, so
   main reads it only once that thread has ended. */
struct Worker {
    pthread_t thread;
    double* samples;
    size_t count;
};

static double Now(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

static void* Drive(void* argument) {
    struct Worker* worker = argument;
    const int connection = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address = {.sin_family = AF_INET,
                                  .sin_port = htons((unsigned short)port),
                                  .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
    if (connect(connection, (struct sockaddr*)&address, sizeof address) != 0) {
        perror("ScpiLoad");
        exit(1);
    }
    const int on = 1;
    /* With Nagle's algorithm on, a query sent right after a command can be held until the command
       is acknowledged, and that wait shows in the samples. */
    if (!nagle) {
        setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    const double end = Now() + seconds;
    char reply[8192];
    /* The clock is checked only between rounds, so a round begun before the end is finished and
       counted. A worker also stops at 500000 samples. */
    while (worker->count < MaxSamples / 8) {
        const double start = Now();
        if (start >= end) {
            break;
        }
        /* Sent after the round's clock has started, so its cost counts. Only one reply is awaited:
           a command that drew its own would end the wait early. */
        if (commandLength > 0) {
            send(connection, command, commandLength, 0);
        }
        send(connection, query, queryLength, 0);
        size_t used = 0;
        while (used == 0 || reply[used - 1] != '\n') {
            const ssize_t received = recv(connection, reply + used, sizeof reply - used, 0);
            if (received <= 0) {
                fprintf(stderr, "ScpiLoad: the server closed the connection\n");
                exit(1);
            }
            used += (size_t)received;
        }
        worker->samples[worker->count++] = Now() - start;
    }
    close(connection);
    return NULL;
}

static int Compare(const void* a, const void* b) {
    const double x = *(const double*)a;
    const double y = *(const double*)b;
    /* Subtracting and converting to int would turn differences below one second into 0, and all
       such samples would seem equal. */
    return (x > y) - (x < y);
}

int main(int argc, char** argv) {
    int option;
    while ((option = getopt(argc, argv, "nw:")) != -1) {
        if (option == 'n') {
            nagle = 1;
        } else if (option == 'w') {
            commandLength = (size_t)snprintf(command, sizeof command, "%s\n", optarg);
        } else {
            /* Makes the argument count below fail, so an unknown option ends in the usage line. */
            argc = 0;
        }
    }
    if (argc - optind != 4) {
        fprintf(stderr, "usage: ScpiLoad [-n] [-w WRITE] PORT CLIENTS SECONDS QUERY\n");
        return 2;
    }
    argv += optind;
    port = atoi(argv[0]);
    const int clients = atoi(argv[1]);
    seconds = atof(argv[2]);
    queryLength = (size_t)snprintf(query, sizeof query, "%s\n", argv[3]);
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
    /* Sorted samples are picked by position: of 1000, number 500 is the median and number 990 the
       99th percentile, turned from seconds into microseconds. */
    printf("%.0f %.1f %.1f\n", (double)total / seconds, all[total / 2] * 1e6,
           all[total * 99 / 100] * 1e6);
    free(all);
    return 0;
}
