// Shared test helper: the local web server of tests/web/httpd.py in a child
// process (HTTP, or HTTPS with a fresh "localhost" certificate made by
// openssl), ended by its PID. Header-only so that benchmarks can use it too.
#pragma once

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef VERDANO_SOURCE_DIR
#error "VERDANO_SOURCE_DIR names the repository root"
#endif

namespace Corvel::Test {

class HttpServer
{
public:
  HttpServer() = default;
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;
  ~HttpServer() { Stop(); }

  // False when python3 (or, for TLS, openssl) is missing or the server did
  // not report its port within ten seconds.
  bool Start(bool bTls = false, const char* pRoot = nullptr)
  {
    m_dir = std::filesystem::temp_directory_path() /
            ("verdano-httpd-" + std::to_string(getpid()) + "-" + std::to_string(s_nCount++));
    std::filesystem::create_directories(m_dir);
    std::vector<std::string> args = {Python(), VERDANO_SOURCE_DIR "/tests/web/httpd.py"};
    if (bTls) {
      if (!MakeCertificate())
        return false;
      args.insert(args.end(), {"--tls", CertFile(), (m_dir / "key.pem").string()});
    }
    if (pRoot)
      args.insert(args.end(), {"--root", pRoot});
    return Spawn(args);
  }

  void Stop()
  {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
      m_pid = -1;
    }
    if (!m_dir.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(m_dir, ec);
      m_dir.clear();
    }
  }

  int Port() const { return m_nPort; }
  std::string Url(const std::string& path, const char* pHost = "127.0.0.1") const
  {
    return std::string(m_bTls ? "https://" : "http://") + pHost + ":" + std::to_string(m_nPort) + path;
  }
  std::string CertFile() const { return (m_dir / "cert.pem").string(); }

private:
  static std::string Python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

  // Runs a program with its output discarded; its exit code, or -1.
  static int Run(const std::vector<std::string>& args)
  {
    pid_t pid = fork();
    if (pid == 0) {
      int nNull = open("/dev/null", O_WRONLY);
      dup2(nNull, 1);
      dup2(nNull, 2);
      Exec(args);
    }
    int nStatus = 0;
    if (pid < 0 || waitpid(pid, &nStatus, 0) != pid || !WIFEXITED(nStatus))
      return -1;
    return WEXITSTATUS(nStatus);
  }

  [[noreturn]] static void Exec(const std::vector<std::string>& args)
  {
    std::vector<char*> argv;
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }

  bool MakeCertificate()
  {
    m_bTls = true;
    return Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", (m_dir / "key.pem").string(),
                "-out", CertFile(), "-days", "2", "-subj", "/CN=localhost", "-addext",
                "subjectAltName=DNS:localhost"}) == 0;
  }

  bool Spawn(const std::vector<std::string>& args)
  {
    int aPipe[2];
    if (pipe(aPipe) != 0)
      return false;
    m_pid = fork();
    if (m_pid == 0) {
      dup2(aPipe[1], 1);
      close(aPipe[0]);
      close(aPipe[1]);
      Exec(args);
    }
    close(aPipe[1]);
    std::string line;
    pollfd pfd{aPipe[0], POLLIN, 0};
    char c = 0;
    while (m_pid > 0 && poll(&pfd, 1, 10000) > 0 && read(aPipe[0], &c, 1) == 1 && c != '\n')
      line += c;
    close(aPipe[0]);
    m_nPort = atoi(line.c_str());
    return m_nPort > 0;
  }

  static inline int s_nCount = 0;
  std::filesystem::path m_dir;
  pid_t m_pid = -1;
  int m_nPort = 0;
  bool m_bTls = false;
};

// One plain HTTP server for the whole process, started on first use; its
// port is 0 when it could not start. It ends when the process does.
inline HttpServer& SharedHttpServer()
{
  static HttpServer s_Server;
  static bool s_bTried = false;
  if (!s_bTried) {
    s_bTried = true;
    s_Server.Start();
  }
  return s_Server;
}

} // namespace Corvel::Test
