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

/* A text file as its array holds it: CR dropped, each LF as CR LF. */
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
  *length = n;
  return out;
}

/* The row's size is what the device sends: for a text file the length of
   its array without the literals' closing NUL, for a binary file the file's
   size. An empty binary file's array holds one 0x00 byte, as C allows no
   empty array; the row still says 0. A web name is the file's name cut at
   29 characters. */
int main(int argc, char **argv) {
  int i, failed = 0;
  if ((int)FileCnt != argc - 1) {
    printf("FileCnt %d, expected %d\n", (int)FileCnt, argc - 1);
    return 1;
  }
  for (i = 0; i < (int)FileCnt; ++i) {
    const struct http_file *row = &FileTab[i];
    const char *name = argv[i + 1] + 2;
    int text = argv[i + 1][0] == 't';
    unsigned long size, length, array_length;
    unsigned char *bytes = read_whole(name, &size);
    unsigned char *expected = bytes;
    length = size;
    if (text) expected = as_text(bytes, size, &length);
    array_length = text ? length + 1 : (size > 0 ? size : 1);
    if (strncmp(row->name, name, 29) != 0 ||
        strlen(row->name) != (strlen(name) < 29 ? strlen(name) : 29)) {
      printf("row %d names %s, expected %.29s\n", i, row->name, name);
      failed = 1;
    } else if (row->size != length) {
      printf("%s: size %lu, expected %lu\n", name, row->size, length);
      failed = 1;
    } else if (ArraySizes[i] != array_length) {
      printf("%s: array of %lu bytes, expected %lu\n", name, ArraySizes[i], array_length);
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
