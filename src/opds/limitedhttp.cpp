#include "opds/limitedhttp.h"
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace opds {

namespace {

using Clock = std::chrono::steady_clock;

int msUntil(Clock::time_point t)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
    return ms < 0 ? 0 : int(ms);
}

bool waitFor(int fd, short events, int ms)
{
    pollfd p{fd, events, 0};
    for (;;) {
        const int n = ::poll(&p, 1, ms);
        if (n >= 0)
            return n > 0 && (p.revents & (events | POLLHUP | POLLERR));
        if (errno != EINTR)
            return false;
    }
}

void addressOf(int fd, bool peer, std::string &ip, int &port)
{
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    const int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr *>(&addr), &len)
                        : ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    char host[NI_MAXHOST] = {}, serv[NI_MAXSERV] = {};
    if (rc == 0
        && ::getnameinfo(reinterpret_cast<sockaddr *>(&addr), len, host, sizeof host, serv, sizeof serv,
                         NI_NUMERICHOST | NI_NUMERICSERV)
                == 0) {
        ip = host;
        port = std::atoi(serv);
    }
}

} // namespace

// The workers and the connections waiting for one. The listening thread hands over each
// accepted connection here and waits while maxConnections are held, so that further ones stay
// in the system's backlog instead of our memory.
class LimitedHttpServer::Queue : public httplib::TaskQueue {
public:
    Queue(int workers, int maxConnections, const std::atomic<bool> &halted)
        : m_max(size_t(maxConnections)), m_halted(halted)
    {
        for (int i = 0; i < workers; ++i)
            m_threads.emplace_back([this] { work(); });
    }
    void enqueue(std::function<void()> fn) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_room.wait_for(lock, std::chrono::milliseconds(200), [this] { return m_held < m_max || m_halted; });
        while (m_held >= m_max && !m_halted)
            m_room.wait_for(lock, std::chrono::milliseconds(200));
        ++m_held;
        m_jobs.push_back(std::move(fn));
        m_ready.notify_one();
    }
    void shutdown() override
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_over = true;
        }
        m_ready.notify_all();
        for (std::thread &t : m_threads)
            t.join();
    }
    void wake() { m_room.notify_all(); }

private:
    void work()
    {
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_ready.wait(lock, [this] { return !m_jobs.empty() || m_over; });
                if (m_jobs.empty())
                    return;
                fn = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            fn();
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                --m_held;
            }
            m_room.notify_one();
        }
    }

    const size_t m_max;
    const std::atomic<bool> &m_halted;
    std::mutex m_mutex;
    std::condition_variable m_ready, m_room;
    std::deque<std::function<void()>> m_jobs;
    size_t m_held = 0;
    bool m_over = false;
    std::vector<std::thread> m_threads;
};

// One connection's bytes, read ahead in blocks; each request may read requestBytes within
// requestTimeoutMs, with no silence longer than readTimeoutMs.
class LimitedHttpServer::LimitedStream : public httplib::Stream {
public:
    LimitedStream(int fd, const HttpLimits &limits, const std::atomic<bool> &halted)
        : m_fd(fd), m_limits(limits), m_halted(halted)
    {}

    void beginRequest()
    {
        m_readThisRequest = 0;
        m_answerStatus = 0;
        m_deadline = Clock::now() + std::chrono::milliseconds(m_limits.requestTimeoutMs);
    }
    // Whether another request comes within the idle time.
    bool awaitRequest()
    {
        return m_begin < m_end || (!m_halted && waitFor(m_fd, POLLIN, m_limits.keepAliveMs));
    }

    bool is_readable() const override { return m_begin < m_end || waitFor(m_fd, POLLIN, readWait()); }
    bool is_writable() const override { return waitFor(m_fd, POLLOUT, m_limits.writeTimeoutMs); }

    ssize_t read(char *ptr, size_t size) override
    {
        if (m_begin == m_end) {
            if (m_halted || !waitFor(m_fd, POLLIN, readWait()))
                return -1;
            ssize_t n;
            do
                n = ::recv(m_fd, m_buffer, sizeof m_buffer, 0);
            while (n < 0 && errno == EINTR);
            if (n <= 0)
                return n;
            m_begin = 0;
            m_end = size_t(n);
        }
        size = std::min(size, m_end - m_begin);
        if (m_readThisRequest + size > size_t(m_limits.requestBytes))
            return -1;
        std::memcpy(ptr, m_buffer + m_begin, size);
        m_begin += size;
        m_readThisRequest += size;
        return ssize_t(size);
    }

    // Whether this request's answer refused it as malformed or too large: after such a request
    // the rest of the connection's bytes cannot be trusted to start a request.
    bool refusedRequest() const
    {
        return m_answerStatus == 400 || m_answerStatus == 413 || m_answerStatus == 414
                || m_answerStatus == 431;
    }

    ssize_t write(const char *ptr, size_t size) override
    {
        if (!is_writable())
            return -1;
        // The first bytes of an answer are its status line: "HTTP/1.1 400 ...".
        if (m_answerStatus == 0 && size >= 12 && std::memcmp(ptr, "HTTP/1.", 7) == 0)
            m_answerStatus = (ptr[9] - '0') * 100 + (ptr[10] - '0') * 10 + (ptr[11] - '0');
        ssize_t n;
        do
            n = ::send(m_fd, ptr, size, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        addressOf(m_fd, true, ip, port);
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        addressOf(m_fd, false, ip, port);
    }
    socket_t socket() const override { return m_fd; }

private:
    int readWait() const { return std::min(m_limits.readTimeoutMs, msUntil(m_deadline)); }

    int m_fd;
    const HttpLimits &m_limits;
    const std::atomic<bool> &m_halted;
    char m_buffer[4096];
    size_t m_begin = 0, m_end = 0;
    size_t m_readThisRequest = 0;
    int m_answerStatus = 0; // of this request's answer, once its head is written
    Clock::time_point m_deadline;
};

LimitedHttpServer::LimitedHttpServer(const HttpLimits &limits) : m_limits(limits)
{
    new_task_queue = [this] { return new Queue(m_limits.workers, m_limits.maxConnections, m_halted); };
    set_payload_max_length(size_t(m_limits.requestBytes));
    set_keep_alive_max_count(size_t(m_limits.keepAliveRequests));
}

LimitedHttpServer::~LimitedHttpServer()
{
    halt();
}

void LimitedHttpServer::halt()
{
    m_halted = true;
    stop();
}

bool LimitedHttpServer::process_and_close_socket(socket_t sock)
{
    // The library writes the head and the body of an answer apart: without this, the second
    // waits for the reader's delayed acknowledgement, 40 ms on Linux.
    const int one = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    LimitedStream stream(sock, m_limits, m_halted);
    bool closed = false;
    for (int left = m_limits.keepAliveRequests; left > 0 && !closed && !m_halted; --left) {
        if (!stream.awaitRequest())
            break;
        stream.beginRequest();
        if (!process_request(stream, left == 1, closed, {}) || stream.refusedRequest())
            break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return true;
}

} // namespace opds
