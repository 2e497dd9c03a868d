/* VT700_Config.h for host builds: a stand-in for the target's configuration
   header, enough to compile a file wpack generated on a desktop machine (a
   host test, a preview server) without the target's runtime.

   What a generated file expects of this header:
   - U8: an unsigned 8-bit type, the element type of every array;
   - U16: an unsigned type of at least 16 bits, the type of FileCnt;
   - xhuge: a qualifier written between the type and the name of every array
     (a memory class on some targets); empty here;
   - struct http_file with three members, in this order, that the rows
     { "web/name", &array, size } initialise:
       a pointer to const char, the web name;
       a pointer that takes the address of a const U8 array (const void *);
       an unsigned integer of at least 32 bits, the size in bytes.
   It may declare FileTab and FileCnt as below. It must have an include
   guard: wpack_add_site's PREFIX includes it before the generated file,
   which includes it again. */
#ifndef VT700_CONFIG_H
#define VT700_CONFIG_H

typedef unsigned char U8;
typedef unsigned short U16;
#define xhuge

struct http_file {
  const char *name;
  const void *data;
  unsigned long size;
};

extern const U16 FileCnt;
extern const struct http_file FileTab[];

#endif
