/*
 * Lets processes that share a platform home find each other's windows and call them.
 * PublishWindowClass starts a server per window class, which takes the class's lock file, listens
 * on a Unix socket beside it and answers one-line requests from its own thread until
 * WithdrawWindowClass destroys it. FindWindowA searches this process first; then FindRemoteWindow
 * checks that some process holds the lock and asks it, and the answer becomes a proxy handle.
 * CallRemoteWindow sends later calls to the same socket. The lock decides who owns the socket
 * name, so it is taken before the socket file is touched and released after that file is removed.
 */
#include "platform/win32/win32_instance.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/win32/win32_env.h"
#include "platform/win32/win32_instance_local.h"
#include "platform/win32/win32_window.h"
#include "platform/win32/win32_window_local.h"

namespace win32 {

namespace {

using CClock = std::chrono::steady_clock;

// A request the other process has not answered within this time has failed.
constexpr std::chrono::milliseconds kRequestTime{2000};
// How long the listener rests after the system refused it a connection (out of descriptors).
constexpr int kAcceptRetryMilliseconds = 100;
// Longer class names and titles are not looked up in other processes.
constexpr std::size_t kLongestName = 256;
// Room for the longest request: "find" with two names of 256 bytes, each byte two hexadecimal
// digits, is 1024 characters, and 64 more cover the verb, the spaces and numbers.
constexpr std::size_t kLongestLine = 4 * kLongestName + 64;
constexpr std::uintptr_t kLargestAtom = 0xFFFF;

// Sole owner of a descriptor, -1 meaning none. There is no move constructor: functions return it
// as a temporary built in place, and Start fills the server's members by move assignment.
class CFileDescriptor {
public:
    explicit CFileDescriptor(int descriptor = -1) : fd(descriptor) {}
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(CFileDescriptor&& other) noexcept {
        if (this != &other) {
            Reset();
            fd = std::exchange(other.fd, -1);
        }
        return *this;
    }
    ~CFileDescriptor() { Reset(); }

    int Get() const { return fd; }
    bool Valid() const { return fd >= 0; }
    void Reset() {
        if (fd >= 0) ::close(fd);
        // Forgotten once closed, since the system may hand the same number to another file, which
        // a second Reset would then close.
        fd = -1;
    }

private:
    int fd;
};

// Win32 lets a class be given as a small integer in place of a pointer; such a value must not be
// read as a string. Null counts as one too.
bool IsAtomName(const char* name) {
    return reinterpret_cast<std::uintptr_t>(name) <= kLargestAtom;
}

// Changes ASCII letters only and ignores the locale, so that two processes get the same key and
// file name for a class.
std::string LowerCase(std::string_view name) {
    std::string lower(name);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// Class names are compared without regard to case and may hold any character: the files of a class
// are named after a hash of its lower-case name.
std::string FileStem(std::string_view className) {
    // 64-bit FNV-1a. Both sides compute the name on their own, so changing this would keep them
    // from finding each other's files. The cast to unsigned char keeps bytes above 127 from being
    // sign-extended.
    std::uint64_t hash = 0xCBF29CE484222325u;
    for (char c : LowerCase(className)) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3u;
    }
    // "window-" and 16 digits make 23 characters, so the name is not cut short.
    char stem[32];
    std::snprintf(stem, sizeof(stem), "window-%016llx", static_cast<unsigned long long>(hash));
    return stem;
}

// Makes a name one word of a request line even when it holds spaces or line ends: "A b" becomes
// "412062". Empty text becomes an empty word, which differs from the "-" for no title.
std::string HexEncode(std::string_view text) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(text.size() * 2);
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xF];
    }
    return hex;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Takes only what HexEncode writes: an even number of lower-case digits, at most 512 of them. On
// failure the text may already hold the bytes decoded so far.
bool HexDecode(std::string_view hex, std::string& text) {
    if (hex.size() % 2 != 0 || hex.size() > 2 * kLongestName) return false;
    text.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigit(hex[i]);
        const int low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0) return false;
        text += static_cast<char>(high * 16 + low);
    }
    return true;
}

template <typename T>
bool ParseNumber(std::string_view text, T& value) {
    // The whole text has to be the number: an empty word, "12x" or a value too large for T is
    // refused.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// Answers at least one word, even for an empty line, so callers may read words[0] unchecked.
// Neighbouring spaces give empty words, which keeps an empty title as the third word of "find 61
// ". The words point into the line, which must outlive them.
std::vector<std::string_view> SplitWords(std::string_view line) {
    std::vector<std::string_view> words;
    for (;;) {
        const std::size_t space = line.find(' ');
        words.push_back(line.substr(0, space));
        if (space == std::string_view::npos) return words;
        line.remove_prefix(space + 1);
    }
}

CFileDescriptor OpenFolder(const std::string& path) {
    // O_PATH gives a descriptor that only marks the place: enough for openat and for paths under
    // /proc/self/fd, and it needs no read permission on the folder.
    return CFileDescriptor(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// Socket paths go through the folder's descriptor, so that a deep platform home still fits the
// address.
bool SocketAddress(int folder, const std::string& name, sockaddr_un& address) {
    // With descriptor 7 a class socket's path takes 44 characters however long the home's own path
    // is. The folder must stay open until bind or connect has used the address.
    const std::string path = "/proc/self/fd/" + std::to_string(folder) + "/" + name;
    address = {};
    if (path.size() >= sizeof(address.sun_path)) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The deadline is a fixed moment, so waits restarted after a signal do not add up to more time.
// Once it has passed, the descriptor is still looked at once without waiting. True may also mean
// an error or a hang-up, which the following recv or send reports.
bool WaitFor(int fd, short events, CClock::time_point deadline) {
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - CClock::now()).count();
        pollfd watched{fd, events, 0};
        const int ready = ::poll(&watched, 1, left > 0 ? static_cast<int>(left) : 0);
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

// One line without its end; anything after it is ignored. False on a time-out, an early end or a line
// longer than any request.
bool ReadLine(int fd, std::string& line, CClock::time_point deadline) {
    line.clear();
    char buffer[256];
    for (;;) {
        if (!WaitFor(fd, POLLIN, deadline)) return false;
        const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
        // The sockets do not block, so a wake-up with nothing to read ends here as EAGAIN and goes
        // back to waiting.
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return false;
        line.append(buffer, static_cast<std::size_t>(got));
        const std::size_t end = line.find('\n');
        if (end != std::string::npos) {
            line.resize(end);
            return true;
        }
        // Stops a peer that keeps sending without ever ending its line from growing the buffer
        // until the deadline.
        if (line.size() > kLongestLine) return false;
    }
}

bool WriteAll(int fd, std::string_view text, CClock::time_point deadline) {
    while (!text.empty()) {
        if (!WaitFor(fd, POLLOUT, deadline)) return false;
        // MSG_NOSIGNAL turns a peer that has hung up into an error here; without it SIGPIPE would
        // by default end the process.
        const ssize_t sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (sent < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (sent <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// One request, one answer line, one connection.
bool Ask(const std::string& home, const std::string& socketName, const std::string& request,
         std::string& reply) {
    const CFileDescriptor folder = OpenFolder(home);
    sockaddr_un address;
    if (!folder.Valid() || !SocketAddress(folder.Get(), socketName, address)) return false;
    // A Unix socket connects at once or fails, so a full queue at the listener counts as a failure
    // and is not waited for.
    const CFileDescriptor connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!connection.Valid() ||
        ::connect(connection.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        return false;
    }
    // One deadline covers sending and waiting for the answer, so the caller is held for about two
    // seconds at most.
    const CClock::time_point deadline = CClock::now() + kRequestTime;
    return WriteAll(connection.Get(), request + "\n", deadline) &&
           ReadLine(connection.Get(), reply, deadline);
}

// Answers for one class: holds the class's lock (an open-file lock, released by the system when the
// process ends however it ends) and serves requests on the class's socket from its own thread.
class CInstanceServer {
public:
    static std::unique_ptr<CInstanceServer> Start(const std::string& className);
    CInstanceServer(const CInstanceServer&) = delete;
    CInstanceServer& operator=(const CInstanceServer&) = delete;
    ~CInstanceServer();

private:
    CInstanceServer() = default;
    void Listen();
    void Serve(int connection);
    std::string Answer(std::string_view request);

    CFileDescriptor folder;
    // Declared before the listener and therefore destroyed after it: the class becomes free for
    // another process only once this one has stopped listening.
    CFileDescriptor lock;
    CFileDescriptor listener;
    // A byte written to wakeWrite makes wakeRead readable, which gets the thread out of its
    // endless poll.
    CFileDescriptor wakeRead;
    CFileDescriptor wakeWrite;
    // Empty until the lock is held, so that destroying a server whose Start was refused leaves the
    // owner's socket file alone.
    std::string socketName;
    std::thread thread;
};

// Answers null on any failed step; the half-built server then cleans up through its destructor.
std::unique_ptr<CInstanceServer> CInstanceServer::Start(const std::string& className) {
    std::unique_ptr<CInstanceServer> server(new CInstanceServer());
    const std::string stem = FileStem(className);
    server->folder = OpenFolder(GetPlatformHome());
    if (!server->folder.Valid()) return nullptr;
    // The lock file is never deleted. If it were, one process could hold the old file while
    // another locked a new one of the same name, and both would own the class.
    server->lock = CFileDescriptor(::openat(server->folder.Get(), (stem + ".lock").c_str(),
                                            O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    // The zeroed start and length cover the whole file, and the zero process id is required for
    // open-file locks.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    // Refused while a live process answers for the class.
    if (!server->lock.Valid() || ::fcntl(server->lock.Get(), F_OFD_SETLK, &whole) != 0) return nullptr;

    // A socket file left behind belongs to a process that died holding the lock.
    server->socketName = stem + ".sock";
    ::unlinkat(server->folder.Get(), server->socketName.c_str(), 0);
    sockaddr_un address;
    server->listener = CFileDescriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!server->listener.Valid() || !SocketAddress(server->folder.Get(), server->socketName, address) ||
        ::bind(server->listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(server->listener.Get(), 8) != 0) {
        return nullptr;
    }
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) return nullptr;
    server->wakeRead = CFileDescriptor(wake[0]);
    server->wakeWrite = CFileDescriptor(wake[1]);
    // Started last, when every descriptor the thread reads is in place. The raw pointer stays good
    // because the server does not move on the heap and its destructor joins the thread.
    server->thread = std::thread([raw = server.get()] { raw->Listen(); });
    return server;
}

// Waits for a request being served to finish before the thread can end.
CInstanceServer::~CInstanceServer() {
    if (thread.joinable()) {
        const char stop = 0;
        while (::write(wakeWrite.Get(), &stop, 1) < 0 && errno == EINTR) {
        }
        thread.join();
    }
    // Still holding the lock: nobody else can have made a socket of that name.
    if (!socketName.empty()) ::unlinkat(folder.Get(), socketName.c_str(), 0);
}

// Serves one connection at a time, so requests for a class never overlap; a slow client holds up
// the next ones until its deadline.
void CInstanceServer::Listen() {
    for (;;) {
        pollfd watched[2] = {{listener.Get(), POLLIN, 0}, {wakeRead.Get(), POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Looked at before the listener, so a stop wins over connections still waiting.
        if (watched[1].revents != 0) return;
        const CFileDescriptor connection(
            ::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (connection.Valid()) {
            Serve(connection.Get());
            continue;
        }
        if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
        // Rather than spin on a connection the system will not hand over yet.
        pollfd wake{wakeRead.Get(), POLLIN, 0};
        // Rests on the wake pipe, not in a plain sleep, so that a stop still ends the thread at
        // once.
        if (::poll(&wake, 1, kAcceptRetryMilliseconds) > 0) return;
    }
}

void CInstanceServer::Serve(int connection) {
    const CClock::time_point deadline = CClock::now() + kRequestTime;
    std::string request;
    if (!ReadLine(connection, request, deadline)) return;
    WriteAll(connection, Answer(request) + "\n", deadline);
}

// Requests: "find <class> <title>" (hexadecimal text, "-" for no title) answers "window <process id>
// <serial>" or "none"; "foreground|iconic <process id> <serial>" and "show <process id> <serial>
// <command>" answer "ok <result>", or "gone" when the window no longer exists here.
std::string CInstanceServer::Answer(std::string_view request) {
    const std::vector<std::string_view> words = SplitWords(request);
    const std::string_view verb = words[0];
    if (verb == "find" && words.size() == 3) {
        std::string className;
        std::string title;
        const bool anyTitle = words[2] == "-";
        if (!HexDecode(words[1], className) || (!anyTitle && !HexDecode(words[2], title))) return "error";
        // Searches this process only. FindWindowA here could pass the question on to yet another
        // process.
        const std::uint64_t serial =
            GetWindowSerial(FindLocalWindow(className.c_str(), anyTitle ? nullptr : title.c_str()));
        if (serial == 0) return "none";
        return "window " + std::to_string(::getpid()) + " " + std::to_string(serial);
    }

    std::int64_t processId = 0;
    std::uint64_t serial = 0;
    if (words.size() < 3 || !ParseNumber(words[1], processId) || !ParseNumber(words[2], serial))
        return "error";
    // The class may have gone to another process since the window was found, and the same serial
    // could name a different window there. If 500 gave out serial 3 and 600 now owns the socket,
    // 600 answers "gone".
    const HWND window = processId == ::getpid() ? GetWindowBySerial(serial) : nullptr;
    if (window == nullptr) return "gone";
    // These window calls run on the server's thread, not on the thread that asked for the class to
    // be published.
    if (verb == "foreground" && words.size() == 3) return "ok " + std::to_string(SetForegroundWindow(window));
    if (verb == "iconic" && words.size() == 3) return "ok " + std::to_string(IsIconic(window));
    INT command = 0;
    if (verb == "show" && words.size() == 4 && ParseNumber(words[3], command)) {
        return "ok " + std::to_string(ShowWindow(window, command));
    }
    return "error";
}

// Servers by lower-case class name, so that spellings differing only in case share one. The mutex
// guards the map.
struct SPublications {
    std::mutex lock;
    std::map<std::string, std::unique_ptr<CInstanceServer>> servers;
};

SPublications& Publications() {
    static SPublications publications;
    return publications;
}

// Takes the mutex itself, so it must not be called by code that already holds it.
bool PublishesClass(const std::string& className) {
    SPublications& publications = Publications();
    std::lock_guard<std::mutex> guard(publications.lock);
    return publications.servers.count(LowerCase(className)) != 0;
}

}  // namespace

// Reports no failure: when another process holds the class, or the name is too long to be asked
// for, this process's windows of it just stay unknown to others. A later call tries again.
void PublishWindowClass(const std::string& className) {
    if (className.size() > kLongestName) return;
    SPublications& publications = Publications();
    std::lock_guard<std::mutex> guard(publications.lock);
    const std::string key = LowerCase(className);
    if (publications.servers.count(key) != 0) return;
    if (std::unique_ptr<CInstanceServer> server = CInstanceServer::Start(className)) {
        publications.servers.emplace(key, std::move(server));
    }
}

void WithdrawWindowClass(const std::string& className) {
    SPublications& publications = Publications();
    std::lock_guard<std::mutex> guard(publications.lock);
    // Destroys the server with the mutex held, so publishing, withdrawing and remote searches on
    // other threads wait until its thread has ended.
    publications.servers.erase(LowerCase(className));
}

// Needs a class name, since the files are named after it; a search by title alone ends in this
// process. The result is written only on success.
bool FindRemoteWindow(const char* className, const char* windowName, SRemoteWindow& found) {
    if (className == nullptr || IsAtomName(className)) return false;
    const std::string name(className);
    if (name.size() > kLongestName || (windowName != nullptr && std::strlen(windowName) > kLongestName))
        return false;
    // This process's own windows of the class were searched before.
    if (PublishesClass(name)) return false;

    const std::string home = GetPlatformHome();
    const std::string stem = FileStem(name);
    const CFileDescriptor folder = OpenFolder(home);
    if (!folder.Valid()) return false;
    // Opened without O_CREAT, so a search leaves no file behind for a class that was never
    // published.
    const CFileDescriptor lock(
        ::openat(folder.Get(), (stem + ".lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!lock.Valid()) return false;
    // F_OFD_GETLK only asks whether a lock would be refused and takes none, so a search cannot
    // make another process's Start fail.
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    // A lock file nobody holds was left by a process that has ended.
    if (::fcntl(lock.Get(), F_OFD_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) return false;

    // Class "Main" with any title becomes "find 4d61696e -".
    const std::string request =
        "find " + HexEncode(name) + " " + (windowName != nullptr ? HexEncode(windowName) : std::string("-"));
    std::string reply;
    // An owner takes its lock before its socket listens; a search in between fails to connect and
    // finds no window.
    if (!Ask(home, stem + ".sock", request, reply)) return false;
    const std::vector<std::string_view> words = SplitWords(reply);
    std::int64_t processId = 0;
    std::uint64_t serial = 0;
    if (words.size() != 3 || words[0] != "window" || !ParseNumber(words[1], processId) ||
        !ParseNumber(words[2], serial)) {
        return false;
    }
    found = {home, stem + ".sock", processId, serial};
    return true;
}

// True means the owner carried out the call, whatever its result: "show 500 3 5" answered by "ok
// 0" gives true and an answer of 0. A lost connection, "gone" and "error" all give false. The
// argument is sent for Show only.
bool CallRemoteWindow(const SRemoteWindow& window, ERemoteCall call, INT argument, INT& answer) {
    std::string request = call == ERemoteCall::Foreground ? "foreground"
                          : call == ERemoteCall::Show     ? "show"
                                                          : "iconic";
    request += ' ';
    request += std::to_string(window.processId);
    request += ' ';
    request += std::to_string(window.serial);
    if (call == ERemoteCall::Show) {
        request += ' ';
        request += std::to_string(argument);
    }
    std::string reply;
    if (!Ask(window.home, window.socketName, request, reply)) return false;
    const std::vector<std::string_view> words = SplitWords(reply);
    return words.size() == 2 && words[0] == "ok" && ParseNumber(words[1], answer);
}

HWND FindWindowA(const char* className, const char* windowName) {
    if (HWND local = FindLocalWindow(className, windowName)) return local;
    SRemoteWindow remote;
    if (FindRemoteWindow(className, windowName, remote)) return GetRemoteWindowProxy(remote);
    return nullptr;
}

}  // namespace win32
