/* A plug-in library for the tests of the library cache and of `arc` extraction plug-ins. */
#include <stdio.h>
#include <string.h>

int velmor_test_answer(void) { return 42; }

/* The "archive" is any file; it holds one entry, "hello.txt", whose content is the whole file. */
int GetFileInfo(const char* archive, long length, const char* name, unsigned int flag, void* info) {
    FILE* f;
    const char* base = strrchr(name, '\\');
    unsigned int position = 7;
    (void)length;
    if (flag != 0x80 || strcmp(base ? base + 1 : name, "hello.txt") != 0) return 1;
    f = fopen(archive, "rb");
    if (!f) return 1;
    fclose(f);
    memcpy((char*)info + 8, &position, sizeof position);
    return 0;
}

int GetFile(const char* archive, long position, const char* destination, unsigned int flag, void* progress,
            long data) {
    char path[4096], buf[4096];
    size_t n;
    FILE *in, *out;
    (void)flag;
    (void)progress;
    (void)data;
    if (position != 7) return 1;
    snprintf(path, sizeof path, "%shello.txt", destination);
    in = fopen(archive, "rb");
    if (!in) return 1;
    out = fopen(path, "wb");
    if (!out) {
        fclose(in);
        return 1;
    }
    while ((n = fread(buf, 1, sizeof buf, in)) > 0) fwrite(buf, 1, n, out);
    fclose(in);
    fclose(out);
    return 0;
}
