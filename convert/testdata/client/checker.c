/* Walks FileTab and compares every array with the file it was made from.
   Arguments: one "t:NAME" (text) or "b:NAME" (binary) per file, in table
   order. ArraySizes holds the sizeof of each array, in the same order, from
   a unit that includes the generated file. Prints each mismatch and exits
   with 1 when there is any. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <VT700_Config.h>

extern const unsigned long ArraySizes[];

static unsigned char *read_whole(const char *path, unsigned long *size) {
  FILE *f = fopen(path, "rb");
  unsigned char *data;
  long length;
  if (!f || fseek(f, 0, SEEK_END) != 0 || (length = ftell(f)) < 0) exit(2);
  rewind(f);
  data = malloc((size_t)length + 1);
  if (!data || fread(data, 1, (size_t)length, f) != (size_t)length) exit(2);
  fclose(f);
  *size = (unsigned long)length;
  return data;
}

/* A text file as its array holds it: CR dropped, each LF as CR LF, and the
   terminating NUL of the last literal when there is a literal at all. */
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
  if (size > 0) out[n++] = '\0';
  *length = n;
  return out;
}

int main(int argc, char **argv) {
  int i, failed = 0;
  if ((int)FileCnt != argc - 1) {
    printf("FileCnt %d, expected %d\n", (int)FileCnt, argc - 1);
    return 1;
  }
  for (i = 0; i < (int)FileCnt; ++i) {
    const struct http_file *row = &FileTab[i];
    const char *name = argv[i + 1] + 2;
    unsigned long size, length;
    unsigned char *bytes = read_whole(name, &size);
    unsigned char *expected = bytes;
    length = size;
    if (argv[i + 1][0] == 't') expected = as_text(bytes, size, &length);
    if (strcmp(row->name, name) != 0) {
      printf("row %d names %s, expected %s\n", i, row->name, name);
      failed = 1;
    } else if (row->size != size) {
      printf("%s: size %lu, expected %lu\n", name, row->size, size);
      failed = 1;
    } else if (ArraySizes[i] != length) {
      printf("%s: array of %lu bytes, expected %lu\n", name, ArraySizes[i], length);
      failed = 1;
    } else if (length > 0 && memcmp(row->data, expected, length) != 0) {
      printf("%s: array differs from the file\n", name);
      failed = 1;
    }
    if (expected != bytes) free(expected);
    free(bytes);
  }
  return failed;
}
