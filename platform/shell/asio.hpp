#pragma once
#include "base/async/asio.hpp"
