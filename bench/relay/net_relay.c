/* net_relay: a TCP relay that holds every chunk of bytes for half of a given round trip in
 * each direction, so that a server on this machine answers as one across a network would.
 * The benchmarks put it between an SFTP client and its server (bench/sshfs-mount.sh).
 *
 *   net_relay [-d DELAY_MS] [-l PORT] TARGET_PORT
 *
 * It listens on 127.0.0.1:PORT (0, the default, takes a free port), prints the port it
 * listens on as one line on standard output, and for each connection it accepts opens one to
 * 127.0.0.1:TARGET_PORT and forwards the bytes both ways, each chunk DELAY_MS / 2 (a decimal
 * number of milliseconds, default 1 in all) after it arrived, in order. A side that closes is
 * passed on once what it sent has gone out. It runs until it is stopped by a signal.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

enum { max_connections = 64, chunk_size = 64 * 1024, queue_limit = 8 * 1024 * 1024 };

struct chunk {
  struct chunk* next;
  uint64_t due;  /* microseconds on the monotonic clock */
  size_t length;
  size_t sent;
  unsigned char bytes[];
};

/* Bytes read from one socket, waiting to be written to the other. */
struct direction {
  struct chunk* head;
  struct chunk* tail;
  size_t queued;
  int ended;  /* the reading side closed: pass the close on once the queue is empty */
  int passed; /* the close has been passed on */
};

/* One relayed connection: sockets[0] is the client, sockets[1] the target; way[0] carries
 * the client's bytes to the target, way[1] the answers back. */
struct connection {
  int sockets[2];
  struct direction way[2];
};

static struct connection connections[max_connections];
static size_t connection_count;
static uint64_t half_delay;

static uint64_t now_us(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (uint64_t)t.tv_sec * 1000000u + (uint64_t)t.tv_nsec / 1000u;
}

static void fail(const char* what) {
  fprintf(stderr, "net_relay: %s: %s\n", what, strerror(errno));
  exit(1);
}

static void set_options(int socket_fd) {
  int one = 1;
  setsockopt(socket_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  int flags = fcntl(socket_fd, F_GETFL);
  fcntl(socket_fd, F_SETFL, flags | O_NONBLOCK);
}

static struct sockaddr_in loopback(unsigned port) {
  struct sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons((uint16_t)port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

static void drop_queue(struct direction* way) {
  while (way->head) {
    struct chunk* next = way->head->next;
    free(way->head);
    way->head = next;
  }
  way->tail = NULL;
  way->queued = 0;
}

static void close_connection(size_t index) {
  struct connection* c = &connections[index];
  close(c->sockets[0]);
  close(c->sockets[1]);
  drop_queue(&c->way[0]);
  drop_queue(&c->way[1]);
  connections[index] = connections[--connection_count];
}

static void accept_one(int listener, unsigned target_port) {
  int client = accept(listener, NULL, NULL);
  if (client < 0) return;
  if (connection_count == max_connections) {
    close(client);
    return;
  }
  int target = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in address = loopback(target_port);
  if (target < 0 || connect(target, (struct sockaddr*)&address, sizeof address) != 0) {
    fprintf(stderr, "net_relay: cannot reach port %u: %s\n", target_port, strerror(errno));
    if (target >= 0) close(target);
    close(client);
    return;
  }
  set_options(client);
  set_options(target);
  struct connection* c = &connections[connection_count++];
  memset(c, 0, sizeof *c);
  c->sockets[0] = client;
  c->sockets[1] = target;
}

/* Reads what socket `from` holds into the queue of `way`; returns 0 when the connection
 * failed and must close. */
static int read_into(int from, struct direction* way) {
  struct chunk* piece = malloc(sizeof *piece + chunk_size);
  if (!piece) return 0;
  ssize_t got = read(from, piece->bytes, chunk_size);
  if (got <= 0) {
    free(piece);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return 1;
    if (got < 0) return 0;
    way->ended = 1;
    return 1;
  }
  piece->next = NULL;
  piece->due = now_us() + half_delay;
  piece->length = (size_t)got;
  piece->sent = 0;
  if (way->tail) way->tail->next = piece;
  else way->head = piece;
  way->tail = piece;
  way->queued += piece->length;
  return 1;
}

/* Writes the chunks of `way` that are due to socket `to`; returns 0 when the connection
 * failed and must close. */
static int write_due(int to, struct direction* way, uint64_t now) {
  while (way->head && way->head->due <= now) {
    struct chunk* piece = way->head;
    ssize_t put = send(to, piece->bytes + piece->sent, piece->length - piece->sent, MSG_NOSIGNAL);
    if (put < 0) return errno == EAGAIN || errno == EINTR;
    piece->sent += (size_t)put;
    if (piece->sent < piece->length) return 1;
    way->queued -= piece->length;
    way->head = piece->next;
    if (!way->head) way->tail = NULL;
    free(piece);
  }
  if (!way->head && way->ended && !way->passed) {
    shutdown(to, SHUT_WR);
    way->passed = 1;
  }
  return 1;
}

int main(int argc, char** argv) {
  double delay_ms = 1.0;
  unsigned listen_port = 0;
  int option;
  while ((option = getopt(argc, argv, "d:l:")) != -1) {
    if (option == 'd') delay_ms = strtod(optarg, NULL);
    else if (option == 'l') listen_port = (unsigned)strtoul(optarg, NULL, 10);
    else return 2;
  }
  if (optind + 1 != argc || delay_ms < 0 || delay_ms > 10000 || listen_port > 65535) {
    fprintf(stderr, "usage: net_relay [-d DELAY_MS] [-l PORT] TARGET_PORT\n");
    return 2;
  }
  unsigned target_port = (unsigned)strtoul(argv[optind], NULL, 10);
  if (target_port == 0 || target_port > 65535) {
    fprintf(stderr, "net_relay: no target port in '%s'\n", argv[optind]);
    return 2;
  }
  half_delay = (uint64_t)(delay_ms * 500.0 + 0.5);
  signal(SIGPIPE, SIG_IGN);

  int listener = socket(AF_INET, SOCK_STREAM, 0);
  if (listener < 0) fail("socket");
  int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  struct sockaddr_in address = loopback(listen_port);
  if (bind(listener, (struct sockaddr*)&address, sizeof address) != 0) fail("bind");
  if (listen(listener, 16) != 0) fail("listen");
  socklen_t length = sizeof address;
  if (getsockname(listener, (struct sockaddr*)&address, &length) != 0) fail("getsockname");
  printf("%u\n", (unsigned)ntohs(address.sin_port));
  fflush(stdout);

  struct pollfd watched[1 + 2 * max_connections];
  for (;;) {
    uint64_t now = now_us();
    uint64_t next_due = UINT64_MAX;
    watched[0] = (struct pollfd){.fd = listener, .events = POLLIN, .revents = 0};
    for (size_t i = 0; i < connection_count; ++i) {
      struct connection* c = &connections[i];
      for (int side = 0; side < 2; ++side) {
        struct direction* out = &c->way[side];  /* read from this side */
        struct direction* in = &c->way[1 - side]; /* written to this side */
        short events = 0;
        if (!out->ended && out->queued < queue_limit) events |= POLLIN;
        if (in->head) {
          if (in->head->due <= now) events |= POLLOUT;
          else if (in->head->due < next_due) next_due = in->head->due;
        }
        /* A socket with nothing to wait for is left out: a closed one would wake the loop. */
        watched[1 + 2 * i + (size_t)side] =
            (struct pollfd){.fd = events ? c->sockets[side] : -1, .events = events, .revents = 0};
      }
    }
    struct timespec wait = {0, 0};
    struct timespec* timeout = NULL;
    if (next_due != UINT64_MAX) {
      uint64_t gap = next_due > now ? next_due - now : 0;
      wait.tv_sec = (time_t)(gap / 1000000u);
      wait.tv_nsec = (long)(gap % 1000000u) * 1000;
      timeout = &wait;
    }
    if (ppoll(watched, 1 + 2 * connection_count, timeout, NULL) < 0) {
      if (errno == EINTR) continue;
      fail("ppoll");
    }
    now = now_us();
    for (size_t i = connection_count; i-- > 0;) {
      struct connection* c = &connections[i];
      int alive = 1;
      for (int side = 0; side < 2 && alive; ++side) {
        short events = watched[1 + 2 * i + (size_t)side].revents;
        if (!c->way[side].ended && (events & (POLLIN | POLLHUP | POLLERR)))
          alive = read_into(c->sockets[side], &c->way[side]);
      }
      for (int side = 0; side < 2 && alive; ++side)
        alive = write_due(c->sockets[side], &c->way[1 - side], now);
      int finished = c->way[0].passed && c->way[1].passed;
      if (!alive || finished) close_connection(i);
    }
    /* Accepted last, so that the loop above sees only the connections it polled. */
    if (watched[0].revents & POLLIN) accept_one(listener, target_port);
  }
}
