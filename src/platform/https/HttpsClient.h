#pragma once
// A small HTTPS client over libcurl for the account, device and update
// services. It speaks https only, keeps the peer's certificate and host name
// checks on, follows no redirects and caps every answer. Each call is one
// self-contained exchange on a handle of its own, so calls on several threads
// at once share nothing.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quillo {

struct HttpsOptions {
    // PEM file of the certificate authorities to trust; empty uses the
    // system's store.
    std::string caBundle;
    long connectTimeoutMs = 8000;
    // Longest time the whole exchange may take; 0 sets no limit.
    long totalTimeoutMs = 30000;
    // Longest time without a byte moving in either direction once connected;
    // 0 sets no limit. Checked about once a second.
    long readTimeoutMs = 0;
    // Largest answer body accepted; a longer one fails with TooLarge.
    std::uint64_t maxAnswerBytes = 4u * 1024u * 1024u;
    // Polled while the exchange runs; answering true ends it with Cancelled.
    std::function<bool()> cancelled;
    // Also accepts plain "http://" addresses (a picture a service names by
    // address); every other scheme stays refused.
    bool allowHttp = false;
};

struct HttpsRequest {
    std::string method = "GET"; // "GET" or "POST"
    std::string url;            // must begin with "https://" (or "http://", see allowHttp)
    // Raw header lines, "Name: value" or "Name:value", sent as written. A
    // line with nothing after its colon is sent as an empty header. A line
    // holding CR, LF or NUL is refused.
    std::vector<std::string> headerLines;
    std::string body; // the content of a POST
};

enum class HttpsError {
    None,       // an answer was read completely (any status)
    BadRequest, // refused before sending: scheme not allowed, bad method or header line
    Connect,    // the host could not be resolved or reached
    Tls,        // handshake or certificate failure
    Timeout,    // connect, read or overall time-out
    TooLarge,   // the answer exceeded maxAnswerBytes
    Cancelled,  // the cancel test answered true
    Sink,       // the download sink refused the data
    Transfer,   // any other failure of the exchange
};

struct HttpsAnswer {
    HttpsError error = HttpsError::None;
    std::string errorText; // the transport's description of a failure
    int status = 0;        // HTTP status; 0 when no status line was read
    std::string statusText;
    // Header lines of the final answer, without line ends or the status line.
    std::vector<std::string> headerLines;
    std::string body;

    bool Completed() const { return error == HttpsError::None && status != 0; }
    // The value of the first header of that name (letter case ignored),
    // trimmed of blanks; found tells whether the header was present.
    std::string Header(const std::string& name, bool* found = nullptr) const;
};

// Sends the request and reads the whole answer into memory.
HttpsAnswer HttpsSend(const HttpsRequest& request, const HttpsOptions& options);

// GETs the address and streams the body of a 200 answer into sink, which
// answers false to stop. The body of any other status is not handed to the
// sink (and is discarded); the caller reads the status from the answer.
// maxAnswerBytes caps the streamed size; the answer's body stays empty.
HttpsAnswer HttpsDownload(const std::string& url, const HttpsOptions& options,
                          const std::function<bool(const char* data, std::size_t size)>& sink);

} // namespace quillo
