// Streams over URLs, against a small HTTP server that the test runs on
// 127.0.0.1: bodies arrive intact however large, error statuses and
// unreachable servers fail the open, and a stream released part way does
// not wait for the rest of the transfer.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "objects/streams/file_stream.h"
#include "objects/streams/url_stream.h"
#include "platform/unicode.h"
#include "support/dispatch_client.h"
#include "support/object_count_guard.h"
#include "support/temp_dir.h"

namespace qorv {
namespace {

using test::CallResult;
using test::DispatchClient;
using test::DispatchOf;
using test::Variant;

// Deterministic bytes, different at every offset of a large body.
std::string BigBody(size_t size) {
  std::string body(size, '\0');
  uint32_t state = 12345;
  for (char& c : body) {
    state = state * 1664525u + 1013904223u;
    c = char(state >> 24);
  }
  return body;
}

const std::string& Big() {
  static const std::string body = BigBody(5 * 1024 * 1024 + 17);
  return body;
}

// Answers GET /hello, /empty and /big; anything else is 404. One request
// per connection. /stall reads the request and never answers, until the
// client gives up.
class TinyHttpServer {
 public:
  TinyHttpServer() {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listener, 8) != 0)
      ADD_FAILURE() << "cannot listen on 127.0.0.1";
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
  }
  ~TinyHttpServer() {
    m_stopping = true;
    ::shutdown(m_listener, SHUT_RDWR);
    ::close(m_listener);
    m_thread.join();
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

 private:
  void Serve() {
    while (!m_stopping) {
      const int client = ::accept(m_listener, nullptr, nullptr);
      if (client < 0) break;
      Answer(client);
      ::close(client);
    }
  }
  static void Answer(int client) {
    std::string request;
    char piece[1024];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = ::recv(client, piece, sizeof piece, 0);
      if (got <= 0) return;
      request.append(piece, size_t(got));
    }
    const size_t start = request.find(' ') + 1;
    const std::string path = request.substr(start, request.find(' ', start) - start);
    if (path == "/stall") {
      while (::recv(client, piece, sizeof piece, 0) > 0) {
      }
      return;
    }
    std::string status = "200 OK", body;
    if (path == "/hello")
      body = "hello\r\nworld";
    else if (path == "/big")
      body = Big();
    else if (path != "/empty")
      status = "404 Not Found", body = "not here";
    const std::string head = "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\nConnection: close\r\n\r\n";
    if (!SendAll(client, head)) return;
    SendAll(client, body);
  }
  static bool SendAll(int client, const std::string& bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
      const ssize_t put = ::send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (put <= 0) return false;
      sent += size_t(put);
    }
    return true;
  }

  int m_listener = -1;
  uint16_t m_port = 0;
  std::atomic<bool> m_stopping{false};
  std::thread m_thread;
};

// A TLS server on 127.0.0.1 with a certificate it signed itself, made when
// it starts: no client that checks certificates trusts it.
class SelfSignedTlsServer {
 public:
  SelfSignedTlsServer() {
    m_key = EVP_EC_gen("P-256");
    m_cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(m_cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(m_cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(m_cert), 3600);
    X509_set_pubkey(m_cert, m_key);
    X509_NAME* name = X509_get_subject_name(m_cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(m_cert, name);
    X509_sign(m_cert, m_key, EVP_sha256());
    m_context = SSL_CTX_new(TLS_server_method());
    if (!m_key || !m_context || SSL_CTX_use_certificate(m_context, m_cert) != 1 ||
        SSL_CTX_use_PrivateKey(m_context, m_key) != 1)
      ADD_FAILURE() << "cannot make the self-signed certificate";

    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listener, 8) != 0)
      ADD_FAILURE() << "cannot listen on 127.0.0.1";
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
  }
  ~SelfSignedTlsServer() {
    ::shutdown(m_listener, SHUT_RDWR);
    ::close(m_listener);
    m_thread.join();
    SSL_CTX_free(m_context);
    X509_free(m_cert);
    EVP_PKEY_free(m_key);
  }
  std::string Url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(m_port) + path; }

 private:
  // Offers the certificate; a client that refuses it ends the handshake.
  void Serve() {
    for (;;) {
      const int client = ::accept(m_listener, nullptr, nullptr);
      if (client < 0) break;
      SSL* session = SSL_new(m_context);
      SSL_set_fd(session, client);
      if (SSL_accept(session) == 1) {
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello";
        SSL_write(session, answer.data(), int(answer.size()));
      }
      SSL_free(session);
      ::close(client);
    }
  }

  EVP_PKEY* m_key = nullptr;
  X509* m_cert = nullptr;
  SSL_CTX* m_context = nullptr;
  int m_listener = -1;
  uint16_t m_port = 0;
  std::thread m_thread;
};

std::string ReadAll(IStream* stream, HRESULT& last) {
  std::string bytes;
  std::string piece(70000, '\0');  // not a divisor of anything the server sends
  for (;;) {
    ULONG got = 0;
    last = stream->Read(piece.data(), ULONG(piece.size()), &got);
    if (FAILED(last) || got == 0) break;
    bytes.append(piece.data(), got);
  }
  return bytes;
}

class UrlStreamTest : public test::CountedTest {
 protected:
  TinyHttpServer m_server;
  test::TempDir m_dir;
};

TEST_F(UrlStreamTest, AFileStreamReadsLinesOfAUrl) {
  ComPtr<CFileStream> file = CFileStream::Create();
  DispatchClient client(DispatchOf(file->Identity()).Get());
  ASSERT_EQ(client.Call(u"Open", {Variant(Utf8ToUtf16(m_server.Url("/hello")))}).hr, S_OK);
  EXPECT_EQ(client.Call(u"Type").value.get().iVal, 2);
  EXPECT_EQ(client.Call(u"ReadLine").value.Text(), u"hello");
  EXPECT_EQ(client.Call(u"ReadLine").value.Text(), u"world");
  EXPECT_EQ(client.Call(u"ReadLine").error.info().scode, HRESULT(0x80070026u));
  // A URL has no size; the rest is read up to its end instead.
  ASSERT_EQ(client.Call(u"Open", {Variant(Utf8ToUtf16(m_server.Url("/hello")))}).hr, S_OK);
  CallResult all = client.Call(u"ReadText");
  ASSERT_EQ(all.hr, S_OK);
  EXPECT_EQ(all.value.Text(), u"hello\r\nworld");
}

TEST_F(UrlStreamTest, ErrorStatusesAndUnreachableServersFailTheOpen) {
  ComPtr<IStream> stream;
  EXPECT_EQ(OpenUrlStream(m_server.Url("/missing"), stream.Put()), INET_E_OBJECT_NOT_FOUND);
  EXPECT_EQ(stream.Get(), nullptr);
  // A port nobody listens on: take one and close it again.
  int port = 0;
  {
    TinyHttpServer closed;
    port = std::stoi(closed.Url("").substr(std::string("http://127.0.0.1:").size()));
  }
  EXPECT_EQ(OpenUrlStream("http://127.0.0.1:" + std::to_string(port) + "/x", stream.Put()), INET_E_CANNOT_CONNECT);
  EXPECT_EQ(OpenUrlStream("gopher://127.0.0.1/", stream.Put()), INET_E_UNKNOWN_PROTOCOL);

  ComPtr<CFileStream> file = CFileStream::Create();
  DispatchClient client(DispatchOf(file->Identity()).Get());
  CallResult missing = client.Call(u"Open", {Variant(Utf8ToUtf16(m_server.Url("/missing")))});
  EXPECT_EQ(missing.hr, INET_E_OBJECT_NOT_FOUND);
  EXPECT_EQ(client.Call(u"Type").value.get().iVal, 2);
  EXPECT_EQ(client.Call(u"ReadLine").error.info().scode, E_HANDLE);

  // An empty body is an empty stream, not a failure.
  ASSERT_EQ(OpenUrlStream(m_server.Url("/empty"), stream.Put()), S_OK);
  HRESULT last = E_FAIL;
  EXPECT_EQ(ReadAll(stream.Get(), last), "");
  EXPECT_TRUE(SUCCEEDED(last));
}

// Failures a user must be able to tell apart: a server that accepts the
// connection and then says nothing, and one whose certificate is not
// trusted. Scripts see each as its own number and text.
TEST_F(UrlStreamTest, AStalledServerTimesOutAndAnUntrustedCertificateSaysSo) {
  ComPtr<IStream> stream;
  EXPECT_EQ(OpenUrlStream(m_server.Url("/stall"), stream.Put(), kUrlBufferSize, UrlTimeouts{5, 1}),
            INET_E_CONNECTION_TIMEOUT);
  EXPECT_EQ(stream.Get(), nullptr);
  SelfSignedTlsServer tls;
  EXPECT_EQ(OpenUrlStream(tls.Url("/hello"), stream.Put()), INET_E_INVALID_CERTIFICATE);
  EXPECT_EQ(stream.Get(), nullptr);
}

TEST_F(UrlStreamTest, AMultiMegabyteBodyArrivesIntactThroughASmallBuffer) {
  ComPtr<IStream> stream;
  ASSERT_EQ(OpenUrlStream(m_server.Url("/big"), stream.Put(), 64 * 1024), S_OK);
  HRESULT last = E_FAIL;
  const std::string body = ReadAll(stream.Get(), last);
  EXPECT_TRUE(SUCCEEDED(last));
  ASSERT_EQ(body.size(), Big().size());
  EXPECT_TRUE(body == Big());

  // The same through CopyTo of a file stream into a file.
  ComPtr<CFileStream> file = CFileStream::Create();
  DispatchClient client(DispatchOf(file->Identity()).Get());
  ASSERT_EQ(client.Call(u"Open", {Variant(Utf8ToUtf16(m_server.Url("/big")))}).hr, S_OK);
  ASSERT_EQ(client.Call(u"CopyTo", {Variant(Utf8ToUtf16(m_dir / "big.bin"))}).hr, S_OK);
  EXPECT_TRUE(test::ReadFileBytes(m_dir / "big.bin") == Big());
}

TEST_F(UrlStreamTest, AStreamReleasedPartWayEndsItsTransfer) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) {
    ComPtr<IStream> stream;
    ASSERT_EQ(OpenUrlStream(m_server.Url("/big"), stream.Put(), 4096), S_OK);
    char first[10];
    ULONG got = 0;
    ASSERT_EQ(stream->Read(first, sizeof first, &got), S_OK);
    EXPECT_EQ(std::string(first, got), Big().substr(0, 10));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(UrlStreamTest, FileUrlsAreRead) {
  m_dir.WriteFile("local.txt", "local\ncontent");
  ComPtr<IStream> stream;
  ASSERT_EQ(OpenUrlStream("file://" + (m_dir / "local.txt"), stream.Put()), S_OK);
  HRESULT last = E_FAIL;
  EXPECT_EQ(ReadAll(stream.Get(), last), "local\ncontent");
  EXPECT_EQ(OpenUrlStream("file://" + (m_dir / "none.txt"), stream.Put()), INET_E_OBJECT_NOT_FOUND);
}

}  // namespace
}  // namespace qorv
