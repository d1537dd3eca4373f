#pragma once
#include <atomic>
#include <condition_variable>
#include <httplib.h>
#include <mutex>

// cpp-httplib's server with bounds of our own around every connection: how many are held at once,
// how many bytes and how long the reading of one request may take, and how long a reader may
// take nothing. The library parses the requests and writes the answers; we only hand it the bytes
// of the socket, through a stream that keeps count and time.
namespace opds {

struct HttpLimits {
    int workers = 16;             // requests served at once
    int maxConnections = 256;     // accepted and not yet closed, served or waiting for a worker
    int requestBytes = 16384;     // request line, headers and body of one request
    int readTimeoutMs = 10000;    // silence while a request is read
    int requestTimeoutMs = 30000; // the whole of one request read
    int writeTimeoutMs = 60000;   // a reader that takes nothing for this long is dropped
    int keepAliveMs = 5000;       // an idle connection waits this long for its next request
    int keepAliveRequests = 100;
};

class LimitedHttpServer : public httplib::Server {
public:
    explicit LimitedHttpServer(const HttpLimits &limits);
    ~LimitedHttpServer() override;

    // Stops listening and ends the connections' waits; listen() returns.
    void halt();
    const HttpLimits &limits() const { return m_limits; }

private:
    class Queue;
    class LimitedStream;
    bool process_and_close_socket(socket_t sock) override;

    HttpLimits m_limits;
    std::atomic<bool> m_halted{false};
};

} // namespace opds
