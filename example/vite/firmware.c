/* The firmware side of the example: the lookup an embedded HTTP server makes
   for each request, over the table the site library holds. A real image has
   its server call find_file; here main asks for the index page. */
#include <string.h>

#include <VT700_Config.h>

const struct http_file *find_file(const char *name);

const struct http_file *find_file(const char *name) {
  unsigned i;
  for (i = 0; i < FileCnt; ++i)
    if (strcmp(FileTab[i].name, name) == 0) return &FileTab[i];
  return NULL;
}

int main(void) {
  const struct http_file *index = find_file("index.html");
  return index != NULL && index->size > 0 ? 0 : 1;
}
