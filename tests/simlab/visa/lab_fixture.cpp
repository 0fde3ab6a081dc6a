#include "lab_fixture.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <openssl/evp.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr auto kStartLimit = std::chrono::seconds(10);
constexpr auto kStopLimit = std::chrono::seconds(5);
constexpr auto kPollStep = std::chrono::milliseconds(20);

template <class Fn> bool lookupSymbol(void *lib, const char *name, Fn &fn) {
    fn = reinterpret_cast<Fn>(::dlsym(lib, name));
    return fn != nullptr;
}

pid_t spawn(const std::vector<std::string> &argv, const std::string &outputFile) {
    pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    if (!outputFile.empty()) {
        FILE *out = std::fopen(outputFile.c_str(), "w");
        if (out) {
            ::dup2(::fileno(out), 1);
            ::dup2(::fileno(out), 2);
        }
    }
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    std::_Exit(127);
}

} // namespace

std::string VisaApi::load(const char *path) {
    void *lib = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return std::string("dlopen failed: ") + ::dlerror();
    bool ok = lookupSymbol(lib, "viOpenDefaultRM", openDefaultRM) && lookupSymbol(lib, "viFindRsrc", findRsrc) &&
              lookupSymbol(lib, "viFindNext", findNext) && lookupSymbol(lib, "viOpen", open) &&
              lookupSymbol(lib, "viClose", close) && lookupSymbol(lib, "viRead", read) &&
              lookupSymbol(lib, "viWrite", write) && lookupSymbol(lib, "viSetAttribute", setAttribute) &&
              lookupSymbol(lib, "viGetAttribute", getAttribute) && lookupSymbol(lib, "viReadSTB", readSTB) &&
              lookupSymbol(lib, "viStatusDesc", statusDesc) && lookupSymbol(lib, "viClear", clear) &&
              lookupSymbol(lib, "viLock", lock) && lookupSymbol(lib, "viUnlock", unlock);
    return ok ? std::string() : std::string("a VISA function is missing: ") + ::dlerror();
}

std::string Lab::start(const std::string &labJson) {
    char tmpl[] = "/tmp/qvvisa-e2e-XXXXXX";
    if (!::mkdtemp(tmpl))
        return std::string("mkdtemp: ") + std::strerror(errno);
    m_dir = tmpl;
    for (const char *sub : {"/bus", "/home", "/temp"})
        ::mkdir((m_dir + sub).c_str(), 0700);
    ::setenv("QVSIM_BUS", (m_dir + "/bus").c_str(), 1);
    ::setenv("HOME", (m_dir + "/home").c_str(), 1);
    ::setenv("TEMP", (m_dir + "/temp").c_str(), 1);
    std::ofstream(m_dir + "/lab.json") << labJson;
    const std::string ready = m_dir + "/ready";
    m_pid = spawn({QVSIM_PROGRAM, "--bus", m_dir + "/bus", "--events", m_dir + "/events.jsonl", "--ready-file",
                   ready, "--quiet", m_dir + "/lab.json"},
                  m_dir + "/qvsim.out");
    const auto until = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < until) {
        if (::access(ready.c_str(), F_OK) == 0)
            return {};
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return "qvsim ended before it was ready: " + readFile(m_dir + "/qvsim.out");
        }
        std::this_thread::sleep_for(kPollStep);
    }
    return "qvsim did not get ready: " + readFile(m_dir + "/qvsim.out");
}

void Lab::stop() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        const auto until = std::chrono::steady_clock::now() + kStopLimit;
        int status = 0;
        while (::waitpid(m_pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(kPollStep);
        if (::kill(m_pid, 0) == 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
    }
    if (!m_dir.empty() && !std::getenv("QVVISA_KEEP_LAB")) {
        std::string out;
        runProgram({"/bin/rm", "-rf", m_dir}, out);
        m_dir.clear();
    }
}

std::vector<std::string> Lab::events() const {
    std::vector<std::string> lines;
    std::istringstream in(readFile(m_dir + "/events.jsonl"));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void Lab::clearEvents() const { std::ofstream(m_dir + "/events.jsonl", std::ios::trunc); }

std::string Lab::waitForEvent(const std::vector<std::string> &parts, std::chrono::milliseconds limit) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    do {
        for (const auto &line : events()) {
            bool all = true;
            for (const auto &p : parts)
                all = all && line.find(p) != std::string::npos;
            if (all)
                return line;
        }
        std::this_thread::sleep_for(kPollStep);
    } while (std::chrono::steady_clock::now() < until);
    return {};
}

bool runProgram(const std::vector<std::string> &argv, std::string &output) {
    char tmpl[] = "/tmp/qvvisa-run-XXXXXX";
    int fd = ::mkstemp(tmpl);
    if (fd >= 0)
        ::close(fd);
    pid_t pid = spawn(argv, tmpl);
    int status = 0;
    ::waitpid(pid, &status, 0);
    output = readFile(tmpl);
    ::unlink(tmpl);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}


std::string sha256Hex(const std::string &data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}
