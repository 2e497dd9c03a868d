/* Walks the site's FileTab and compares every row with the file the bundler
   wrote into dist/. Arguments: the paths of all files below dist/, in any order.
   Checks that each is a row of its own whose name fits the 29 characters a
   web name holds and whose bytes are the file's (text files as wpack writes
   them: CR dropped, LF as CR LF), and that the table has no other row.
   Prints every mismatch; exits 1 on any. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <VT700_Config.h>

static unsigned char *read_whole(const char *path, unsigned long *size) {
  FILE *f = fopen(path, "rb");
  unsigned char *data;
  long length;
  if (!f || fseek(f, 0, SEEK_END) != 0 || (length = ftell(f)) < 0) {
    printf("cannot read %s\n", path);
    exit(2);
  }
  rewind(f);
  data = malloc((size_t)length + 1);
  if (!data || fread(data, 1, (size_t)length, f) != (size_t)length) exit(2);
  fclose(f);
  *size = (unsigned long)length;
  return data;
}

/* Text files by their extension, all lower or all upper case. */
static int is_text(const char *name) {
  static const char *const kinds[] = {"htm", "html", "cgi", "inc", "css", "js",
                                      "xml", "xsl", "xslt", "cgx"};
  const char *dot = strrchr(name, '.');
  size_t i, k;
  if (!dot || strchr(dot, '/')) return 0;
  ++dot;
  for (i = 0; i < sizeof kinds / sizeof kinds[0]; ++i) {
    int lower = strlen(dot) == strlen(kinds[i]), upper = lower;
    for (k = 0; (lower | upper) && dot[k]; ++k) {
      lower &= dot[k] == kinds[i][k];
      upper &= dot[k] == kinds[i][k] - 32;
    }
    if (lower || upper) return 1;
  }
  return 0;
}

/* A text file as its array holds it, with the NUL behind the last literal. */
static unsigned char *as_text(const unsigned char *in, unsigned long size,
                              unsigned long *length) {
  unsigned char *out = malloc(2 * size + 1);
  unsigned long i, n = 0;
  if (!out) exit(2);
  for (i = 0; i < size; ++i) {
    if (in[i] == '\r') continue;
    if (in[i] == '\n') out[n++] = '\r';
    out[n++] = in[i];
  }
  out[n] = '\0';
  *length = n;
  return out;
}

static int check_file(const char *name) {
  const struct http_file *row = NULL;
  char path[1024];
  unsigned long size, length;
  unsigned char *bytes, *expected;
  unsigned i;
  int failed = 0;
  if (strlen(name) > 29) {
    printf("%s: longer than a web name can be\n", name);
    return 1;
  }
  for (i = 0; i < FileCnt; ++i) {
    if (strcmp(FileTab[i].name, name) != 0) continue;
    if (row) {
      printf("%s: two rows\n", name);
      return 1;
    }
    row = &FileTab[i];
  }
  if (!row) {
    printf("%s: no row\n", name);
    return 1;
  }
  snprintf(path, sizeof path, "%s/%s", DIST_DIR, name);
  bytes = read_whole(path, &size);
  expected = bytes;
  length = size;
  if (is_text(name)) {
    expected = as_text(bytes, size, &length);
    failed = row->size != length || memcmp(row->data, expected, length + 1) != 0;
  } else {
    failed = row->size != size || memcmp(row->data, bytes, size) != 0;
  }
  if (failed) printf("%s: the row differs from %s (row size %lu)\n", name, path, (unsigned long)row->size);
  if (expected != bytes) free(expected);
  free(bytes);
  return failed;
}

int main(int argc, char **argv) {
  int i, failed = 0;
  for (i = 1; i < argc; ++i) failed |= check_file(argv[i]);
  if ((unsigned)(argc - 1) != FileCnt) {
    printf("%u rows for %d files\n", (unsigned)FileCnt, argc - 1);
    failed = 1;
  }
  if (!failed) printf("%u rows match the files of %s\n", (unsigned)FileCnt, DIST_DIR);
  return failed;
}
