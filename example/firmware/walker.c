/* Walks the tables of the sites linked into this program and compares every
   row with the file it was made from. Arguments: the expected rows in table
   order, each "site:<web name>" or "admin:<web name>". Prints every mismatch;
   exits 1 on any. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <VT700_Config.h>

/* The admin site was built with PREFIX admin. */
extern const U16 admin_FileCnt;
extern const struct http_file admin_FileTab[];

struct site {
  const char *label;
  const char *dir;
  const struct http_file *tab;
  unsigned count;
  unsigned next; /* the row the next argument must match */
};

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
    for (k = 0; lower | upper && dot[k]; ++k) {
      lower &= dot[k] == kinds[i][k];
      upper &= dot[k] == kinds[i][k] - 32;
    }
    if (lower || upper) return 1;
  }
  return 0;
}

/* A text file as its array holds it: CR dropped, every LF as CR LF, then
   the NUL behind the last literal. */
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

static int check_row(struct site *site, const char *name) {
  const struct http_file *row;
  char path[1024];
  unsigned long size, length;
  unsigned char *bytes, *expected;
  int failed = 0;
  if (site->next >= site->count) {
    printf("%s: no row for %s\n", site->label, name);
    return 1;
  }
  row = &site->tab[site->next++];
  if (strcmp(row->name, name) != 0) {
    printf("%s: row %u names %s, expected %s\n", site->label, site->next - 1, row->name, name);
    return 1;
  }
  snprintf(path, sizeof path, "%s/%s", site->dir, name);
  bytes = read_whole(path, &size);
  expected = bytes;
  length = size;
  if (is_text(name)) {
    expected = as_text(bytes, size, &length);
    /* The row holds the length of the array: what the server sends. */
    if (row->size != length) failed = 1;
    if (memcmp(row->data, expected, length + 1) != 0) failed = 1;
  } else {
    if (row->size != size || memcmp(row->data, bytes, size) != 0) failed = 1;
  }
  if (failed) printf("%s: %s differs from %s (row size %lu)\n", site->label, name, path, (unsigned long)row->size);
  if (expected != bytes) free(expected);
  free(bytes);
  return failed;
}

int main(int argc, char **argv) {
  struct site sites[2] = {{"site", SITE_DIR, FileTab, 0, 0},
                          {"admin", ADMIN_DIR, admin_FileTab, 0, 0}};
  int i, failed = 0;
  sites[0].count = FileCnt;
  sites[1].count = admin_FileCnt;
  for (i = 1; i < argc; ++i) {
    const char *colon = strchr(argv[i], ':');
    struct site *site = NULL;
    int s;
    for (s = 0; s < 2; ++s)
      if (colon && strncmp(argv[i], sites[s].label, (size_t)(colon - argv[i])) == 0 &&
          sites[s].label[colon - argv[i]] == '\0')
        site = &sites[s];
    if (!site) {
      printf("bad argument %s\n", argv[i]);
      return 2;
    }
    failed |= check_row(site, colon + 1);
  }
  for (i = 0; i < 2; ++i)
    if (sites[i].next != sites[i].count) {
      printf("%s: %u rows, expected %u\n", sites[i].label, sites[i].count, sites[i].next);
      failed = 1;
    }
  if (!failed) printf("%u + %u rows match their files\n", sites[0].count, sites[1].count);
  return failed;
}
