// Precompiled for the library and its tests: Asio and Beast cost most of a translation unit.
#pragma once

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
