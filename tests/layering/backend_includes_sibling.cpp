// Must not compile: a backend sees only the backends it links (the opener links the process one).
#include "audio/audio_input.hpp"
