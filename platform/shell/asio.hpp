#pragma once
// Boost 1.74's Asio uses std::exchange without including <utility> under C++23; include it first.
#include <utility>

#include <boost/asio.hpp>

namespace asio = boost::asio;
