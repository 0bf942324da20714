// Must not compile: what a subsystem uses is not passed on (training uses the realtime session,
// which reads the notes; training itself does not declare the notes).
#include "notes/notes_db.hpp"
