// Must not compile: a subsystem sees only the subsystems it declares (the usage outbox uses the
// account alone, not the chat).
#include "chat/chat_request.hpp"
