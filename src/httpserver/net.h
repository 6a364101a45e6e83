#pragma once

// Names shared by the asynchronous parts of the proxy (internal).

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

namespace dravo::httpserver {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;
using boost::system::error_code;

template <class T = void>
using Task = asio::awaitable<T>;

using TCPStream = beast::tcp_stream;
using TLSStream = beast::ssl_stream<beast::tcp_stream>;

}  // namespace dravo::httpserver
