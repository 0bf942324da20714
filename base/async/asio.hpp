#pragma once
// The one way to include Boost.Asio. Boost 1.74's Asio uses std::exchange without including
// <utility>, which C++23's standard headers no longer pull in by the way; including it first here
// means no other file has to know.
//
// A second workaround every coroutine of this tree follows: GCC 12 destroys the temporaries of a
// co_await operand twice. Name what is awaited (and any callable with captures handed to an
// awaited call) as a local first:
//   auto job = [token] { ... };  auto r = co_await run_blocking(pool, std::move(job));
#include <utility>

#include <boost/asio.hpp>

namespace asio = boost::asio;
