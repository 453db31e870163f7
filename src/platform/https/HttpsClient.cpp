/*
 * Runs one HTTP exchange per call on a new libcurl easy handle. Perform checks the scheme, method
 * and header lines, builds the header list, sets the options and runs curl_easy_perform. Three
 * callbacks share an Exchange record with the caller's options and answer: the header callback
 * fills the status text and header lines, the write callback caps the size and appends to the body
 * or feeds a download sink, and the progress callback polls cancellation and an idle time-out.
 * MapError turns the flags they set, or else the curl code, into an HttpsError.
 */
#include "HttpsClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <memory>
#include <mutex>

namespace quillo {

namespace {

void GlobalInit()
{
    // call_once runs curl_global_init at most once per process, even when several threads reach
    // this together.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The deleters let unique_ptr free the easy handle and the header list on every early return of
// Perform.
struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The loop ends at the prefix's NUL, so an empty prefix matches any text, and a text shorter than
// the prefix fails at the size check.
bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    for (std::size_t i = 0; prefix[i] != '\0'; ++i) {
        if (i >= text.size())
            return false;
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

// Spaces and tabs go from the front; spaces, tabs, CR and LF go from the end: "\t a b \r\n" gives
// "a b".
std::string Trim(const std::string& s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
        --e;
    return s.substr(b, e - b);
}

// State shared with the curl callbacks of one exchange.
struct Exchange {
    const HttpsOptions* options = nullptr;
    HttpsAnswer* answer = nullptr;
    CURL* handle = nullptr;
    const std::function<bool(const char*, std::size_t)>* sink = nullptr; // download only
    // Counts every body byte accepted, including the bodies of non-200 answers that a download
    // discards, so those count against the cap too.
    std::uint64_t received = 0;
    // Each callback sets its flag before returning the value that aborts the transfer, so MapError
    // can tell why curl failed.
    bool tooLarge = false;
    bool sinkRefused = false;
    bool cancelled = false;
    bool readTimedOut = false;
    // -1 differs from any byte total, so the first progress call always counts as movement.
    curl_off_t lastMoved = -1;
    std::chrono::steady_clock::time_point lastMoveTime;
};

// curl calls this once per header line, line end included; returning anything other than n, here 0
// when building a string throws, makes curl abort the exchange.
std::size_t HeaderCallback(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* ex = static_cast<Exchange*>(user);
    const std::size_t n = size * count;
    try {
        std::string line(data, n);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (StartsWithNoCase(line, "HTTP/")) {
            // A new status line starts a new answer (after an interim one).
            ex->answer->headerLines.clear();
            ex->answer->statusText.clear();
            // statusText is what follows the second space: "HTTP/1.1 404 Not Found" gives "Not
            // Found", while "HTTP/1.1 200" leaves it empty.
            const std::size_t sp1 = line.find(' ');
            if (sp1 != std::string::npos) {
                const std::size_t sp2 = line.find(' ', sp1 + 1);
                if (sp2 != std::string::npos)
                    ex->answer->statusText = line.substr(sp2 + 1);
            }
        } else if (!line.empty()) {
            // An empty line, the blank line ending a header block, is not stored.
            ex->answer->headerLines.push_back(std::move(line));
        }
    } catch (...) {
        return 0;
    }
    return n;
}

// The cap is checked before counting, so with the 4 MiB default (4,194,304 bytes) a chunk taking
// received from 4,190,000 to 4,200,000 is refused whole; the returned 0 makes curl fail, and the
// flag makes MapError report TooLarge.
std::size_t WriteCallback(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* ex = static_cast<Exchange*>(user);
    const std::size_t n = size * count;
    try {
        if (ex->received + n > ex->options->maxAnswerBytes) {
            ex->tooLarge = true;
            return 0;
        }
        ex->received += n;
        if (ex->sink) {
            // The status is read for each chunk, so a body arriving under any other status, or
            // before a status is known (0), is counted but not handed to the sink.
            long status = 0;
            curl_easy_getinfo(ex->handle, CURLINFO_RESPONSE_CODE, &status);
            if (status != 200)
                return n; // discarded: only a 200 answer is the file
            if (!(*ex->sink)(data, n)) {
                ex->sinkRefused = true;
                return 0;
            }
            return n;
        }
        ex->answer->body.append(data, n);
    } catch (...) {
        // An exception from the sink, or from growing the body in HttpsSend, is reported as Sink.
        ex->sinkRefused = true;
        return 0;
    }
    return n;
}

// curl calls this repeatedly while the exchange runs; a nonzero return aborts it. With
// readTimeoutMs 5000 and the byte total unchanged since 10.0 s, any call at 15.0 s or later aborts
// with readTimedOut set.
int ProgressCallback(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow)
{
    auto* ex = static_cast<Exchange*>(user);
    try {
        // An empty cancelled function is never called.
        if (ex->options->cancelled && ex->options->cancelled()) {
            ex->cancelled = true;
            return 1;
        }
        if (ex->options->readTimeoutMs > 0) {
            const auto now = std::chrono::steady_clock::now();
            const curl_off_t moved = dlnow + ulnow;
            if (moved != ex->lastMoved) {
                ex->lastMoved = moved;
                ex->lastMoveTime = now;
            } else {
                const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - ex->lastMoveTime).count();
                if (idle >= ex->options->readTimeoutMs) {
                    ex->readTimedOut = true;
                    return 1;
                }
            }
        }
    } catch (...) {
        ex->cancelled = true;
        return 1;
    }
    return 0;
}

// The callback flags come before the curl code because an abort from a callback surfaces as a
// generic curl failure; their order decides which reason wins.
HttpsError MapError(CURLcode code, const Exchange& ex)
{
    if (ex.tooLarge)
        return HttpsError::TooLarge;
    if (ex.sinkRefused)
        return HttpsError::Sink;
    if (ex.readTimedOut)
        return HttpsError::Timeout;
    if (ex.cancelled)
        return HttpsError::Cancelled;
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        return HttpsError::Connect;
    case CURLE_OPERATION_TIMEDOUT:
        return HttpsError::Timeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
        return HttpsError::Tls;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return HttpsError::BadRequest;
    default:
        return HttpsError::Transfer;
    }
}

// The search set is built with length 3 so that NUL is part of it; a plain literal would end
// before the NUL.
bool HeaderLineAllowed(const std::string& line)
{
    if (line.empty() || line.find(':') == std::string::npos || line.front() == ':')
        return false;
    return line.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

HttpsAnswer Perform(const HttpsRequest& request, const HttpsOptions& options,
                    const std::function<bool(const char*, std::size_t)>* sink)
{
    HttpsAnswer answer;
    // Letter case is ignored here; the protocol options set below hold curl to the same schemes.
    const bool schemeAllowed = StartsWithNoCase(request.url, "https://")
        || (options.allowHttp && StartsWithNoCase(request.url, "http://"));
    if (!schemeAllowed || (request.method != "GET" && request.method != "POST")) {
        answer.error = HttpsError::BadRequest;
        answer.errorText = options.allowHttp ? "only GET and POST over http or https are allowed"
                                             : "only GET and POST over https are allowed";
        return answer;
    }
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    // curl_slist_append returns the list head, or null leaving the old list intact. For a
    // non-empty list the head is the same pointer, so release comes first; reset alone would free
    // the list it just extended.
    auto append = [&headers](const std::string& line) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (!grown)
            return false;
        headers.release();
        headers.reset(grown);
        return true;
    };
    for (const std::string& line : request.headerLines) {
        if (!HeaderLineAllowed(line)) {
            answer.error = HttpsError::BadRequest;
            answer.errorText = "header line refused";
            return answer;
        }
        // A copy, since an empty value is rewritten: "X-Token:  " is sent as "X-Token;".
        std::string sent = line;
        // curl drops a header written "Name:"; "Name;" sends it empty.
        if (Trim(sent.substr(sent.find(':') + 1)).empty())
            sent = sent.substr(0, sent.find(':')) + ";";
        if (!append(sent)) {
            answer.error = HttpsError::Transfer;
            answer.errorText = "out of memory";
            return answer;
        }
    }
    // No "Expect: 100-continue" round trip before a POST body.
    if (!append("Expect:")) {
        answer.error = HttpsError::Transfer;
        answer.errorText = "out of memory";
        return answer;
    }

    // The global init has to come before curl_easy_init.
    GlobalInit();
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) {
        answer.error = HttpsError::Transfer;
        answer.errorText = "curl_easy_init failed";
        return answer;
    }
    CURL* h = handle.get();
    // ex lives on this frame and outlives curl_easy_perform, the only time the callbacks receive
    // it.
    Exchange ex;
    ex.options = &options;
    ex.answer = &answer;
    ex.handle = h;
    ex.sink = sink;
    ex.lastMoveTime = std::chrono::steady_clock::now();

    // curl writes a readable message here on failure; left empty, the text falls back to
    // curl_easy_strerror.
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    // Keeps curl from using signals, which matters when exchanges run on several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    // The same scheme set applies to redirects, although none are followed.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, options.allowHttp ? "http,https" : "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, options.allowHttp ? "http,https" : "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    if (!options.caBundle.empty())
        curl_easy_setopt(h, CURLOPT_CAINFO, options.caBundle.c_str());
    // std::max keeps the connect time-out at least 1 ms, since 0 would give curl's own default.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, std::max(1L, options.connectTimeoutMs));
    if (options.totalTimeoutMs > 0)
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, options.totalTimeoutMs);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &HeaderCallback);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &WriteCallback);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
    // Progress callbacks are off by default; turning them on is what lets cancellation and the
    // idle time-out run.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &ProgressCallback);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ex);
    // The option takes a signed curl_off_t, so a cap above INT64_MAX is not passed; otherwise curl
    // itself fails an answer beyond the cap with CURLE_FILESIZE_EXCEEDED.
    if (options.maxAnswerBytes < static_cast<std::uint64_t>(INT64_MAX))
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxAnswerBytes));
    // request.body is used in place, not copied, and stays alive until curl_easy_perform returns;
    // the explicit size lets the body hold NUL bytes.
    if (request.method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }

    const CURLcode code = curl_easy_perform(h);
    // The status is read even on failure, so an answer cut off after its status line reports that
    // status with error set.
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    answer.status = static_cast<int>(status);
    if (code != CURLE_OK) {
        // CURLE_FILESIZE_EXCEEDED is mapped here because curl refuses that size itself, with no
        // callback flag set.
        answer.error = code == CURLE_FILESIZE_EXCEEDED ? HttpsError::TooLarge : MapError(code, ex);
        answer.errorText = errorBuffer[0] != '\0' ? std::string(errorBuffer) : std::string(curl_easy_strerror(code));
    }
    return answer;
}

} // namespace

// Only lines whose colon sits exactly at name.size() are compared: "Content-Length" (14
// characters) matches "content-length: 12" and gives "12", but never "Content-Length-X: 1".
std::string HttpsAnswer::Header(const std::string& name, bool* found) const
{
    for (const std::string& line : headerLines) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos || colon != name.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < colon && same; ++i)
            same = std::tolower(static_cast<unsigned char>(line[i])) == std::tolower(static_cast<unsigned char>(name[i]));
        if (!same)
            continue;
        if (found)
            *found = true;
        return Trim(line.substr(colon + 1));
    }
    if (found)
        *found = false;
    return std::string();
}

// A std::exception escaping Perform, such as std::bad_alloc, becomes a Transfer answer with its
// message.
HttpsAnswer HttpsSend(const HttpsRequest& request, const HttpsOptions& options)
{
    try {
        return Perform(request, options, nullptr);
    } catch (const std::exception& e) {
        HttpsAnswer answer;
        answer.error = HttpsError::Transfer;
        answer.errorText = e.what();
        return answer;
    }
}

// A GET with no extra headers; passing the sink makes WriteCallback stream instead of filling the
// body.
HttpsAnswer HttpsDownload(const std::string& url, const HttpsOptions& options,
                          const std::function<bool(const char*, std::size_t)>& sink)
{
    try {
        HttpsRequest request;
        request.method = "GET";
        request.url = url;
        return Perform(request, options, &sink);
    } catch (const std::exception& e) {
        HttpsAnswer answer;
        answer.error = HttpsError::Transfer;
        answer.errorText = e.what();
        return answer;
    }
}

} // namespace quillo
