/* A stand-in for the target's configuration header: just enough for a
   generated file system to compile on the host. */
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
