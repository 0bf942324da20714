/* The honest floor of a headless start, in C with SQLite and stdio alone: read one get_settings
 * line, open the four databases and run on each the very statements the program runs when they
 * exist (headless_floor_statements.h, recorded from the program), read the settings file, and write
 * the answer line. Nothing else is linked, so what the program spends above this is its own: its
 * libraries' loading included.
 *
 * The data folder and its databases exist already (the benchmark's first run of the program makes
 * them). Without a settings file the answer is the program's defaults; a stored file is answered as
 * it is stored, on one line. */
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "headless_floor_statements.h"

enum { kDatabases = sizeof floor_dbs / sizeof floor_dbs[0] };

static sqlite3 *open_one(const char *dir, const struct floor_db *d) {
  char path[4096];
  sqlite3 *db = NULL;
  if (snprintf(path, sizeof path, "%s/%s", dir, d->file) >= (int)sizeof path) return NULL;
  if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                      NULL) != SQLITE_OK) {
    sqlite3_close(db);
    return NULL;
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, 5000);
  for (const char *const *s = d->statements; *s; ++s) {
    if (sqlite3_exec(db, *s, NULL, NULL, NULL) != SQLITE_OK) {
      sqlite3_close(db);
      return NULL;
    }
  }
  return db;
}

/* The whole file, its line ends made spaces (JSON keeps none inside its strings); NULL without one. */
static char *read_settings(const char *path) {
  FILE *f = fopen(path, "rb");
  if (!f) return NULL;
  size_t size = 0, capacity = 4096;
  char *text = malloc(capacity);
  size_t n;
  while (text && (n = fread(text + size, 1, capacity - size - 1, f)) > 0) {
    size += n;
    if (capacity - size - 1 == 0) {
      char *grown = realloc(text, capacity *= 2);
      if (!grown) free(text);
      text = grown;
    }
  }
  fclose(f);
  if (!text) return NULL;
  text[size] = '\0';
  for (char *c = text; *c; ++c)
    if (*c == '\n' || *c == '\r') *c = ' ';
  return text;
}

int main(void) {
  char line[4096];
  if (!fgets(line, sizeof line, stdin)) return 1;
  /* The request's id, echoed as it was written. */
  const char *id = strstr(line, "\"id\":");
  if (!id) return 1;
  id += 5;
  const int id_length = (int)strcspn(id, ",}");

  char dir[4096];
  const char *data = getenv("XDG_DATA_HOME");
  const char *home = getenv("HOME");
  if (data && *data)
    snprintf(dir, sizeof dir, "%s/%s", data, floor_identifier);
  else if (home)
    snprintf(dir, sizeof dir, "%s/.local/share/%s", home, floor_identifier);
  else
    return 1;

  sqlite3 *open[kDatabases];
  for (int i = 0; i < kDatabases; ++i)
    if (!(open[i] = open_one(dir, &floor_dbs[i]))) return 1;

  char path[4096 + 64];
  snprintf(path, sizeof path, "%s/%s", dir, floor_settings_file);
  char *stored = read_settings(path);
  printf("{\"id\":%.*s,\"ok\":%s}\n", id_length, id, stored ? stored : floor_default_settings);
  fflush(stdout);
  free(stored);
  for (int i = 0; i < kDatabases; ++i) sqlite3_close(open[i]);
  return 0;
}
