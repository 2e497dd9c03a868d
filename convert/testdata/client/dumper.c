/* Writes what a compiled generated file holds, for a reader to be held to:
   for row i of FileTab, the line "i size" on standard output, its web name
   into the file "name_i" (a name may hold a line end) and the whole array
   the row points to (sizeof of it, from ArraySizes[i], which a unit that
   includes the generated file defines) into the file "array_i". */
#include <stdio.h>

#include <VT700_Config.h>

extern const unsigned long ArraySizes[];

int main(void) {
  int i;
  for (i = 0; i < (int)FileCnt; ++i) {
    const struct http_file *row = &FileTab[i];
    char path[32];
    FILE *f;
    sprintf(path, "array_%d", i);
    f = fopen(path, "wb");
    if (!f || fwrite(row->data, 1, ArraySizes[i], f) != ArraySizes[i] || fclose(f) != 0) return 2;
    sprintf(path, "name_%d", i);
    f = fopen(path, "wb");
    if (!f || fputs(row->name, f) == EOF || fclose(f) != 0) return 2;
    printf("%d %lu\n", i, row->size);
  }
  return 0;
}
