// A local HTTP server for the HTTP client's whole-process benchmarks: GET /big answers 100 MB,
// GET /small/<n> answers 1 KB, POST /sink reads a body (multipart or not) and drops it. Listens on 127.0.0.1 with an ephemeral port, prints the port and
// serves until its standard input closes.
#include <httplib.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

int main() {
    httplib::Server server;
    server.set_keep_alive_max_count(100000);
    static const std::string big(100u * 1024u * 1024u, 'b');
    static const std::string small(1024, 's');
    server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(big.size(), "application/octet-stream",
                                 [](size_t offset, size_t length, httplib::DataSink& sink) {
                                     return sink.write(big.data() + offset, std::min<size_t>(length, 1 << 20));
                                 });
    });
    server.Get(R"(/small/(\d+))", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(small, "application/octet-stream");
    });
    server.Post("/sink", [](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        size_t total = 0;
        auto count = [&](const char*, size_t n) {
            total += n;
            return true;
        };
        if (req.is_multipart_form_data())
            reader([](const httplib::MultipartFormData&) { return true; }, count);
        else
            reader(count);
        res.set_content(std::to_string(total), "text/plain");
    });
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    printf("%d\n", port);
    fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    server.stop();
    thread.join();
    return 0;
}
