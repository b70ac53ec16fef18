/* The loopback driver names each node after its card label (sysfs attribute "name"), so the
 * label finds our node without opening any device: opening one would flip the capabilities of a
 * loopback device that another program is feeding. */
#define _POSIX_C_SOURCE 200809L
#include "vdevice.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int readName(const char* file, char* out, size_t size) {
    FILE* f = fopen(file, "r");
    if (!f)
        return 0;
    size_t n = fread(out, 1, size - 1, f);
    fclose(f);
    out[n] = '\0';
    while (n > 0 && (out[n - 1] == '\n' || out[n - 1] == '\r' || out[n - 1] == ' '))
        out[--n] = '\0';
    return 1;
}

int tarnic_find_video_device(const char* sysRoot, const char* label, char* path, size_t size) {
    if (!sysRoot || !label || !*label || !path || size == 0)
        return 0;
    char folder[4096];
    snprintf(folder, sizeof folder, "%s/class/video4linux", sysRoot);
    DIR* dir = opendir(folder);
    if (!dir)
        return 0;
    /* The lowest numbered match wins, so the answer does not depend on the directory order. */
    long best = -1;
    struct dirent* entry;
    while ((entry = readdir(dir)) != NULL) {
        if (strncmp(entry->d_name, "video", 5) != 0)
            continue;
        char* end = NULL;
        const long number = strtol(entry->d_name + 5, &end, 10);
        if (end == entry->d_name + 5 || *end != '\0' || number < 0)
            continue;
        char file[4096 + 300];
        char name[256];
        snprintf(file, sizeof file, "%s/%s/name", folder, entry->d_name);
        if (!readName(file, name, sizeof name) || strcmp(name, label) != 0)
            continue;
        if (best < 0 || number < best)
            best = number;
    }
    closedir(dir);
    if (best < 0)
        return 0;
    snprintf(path, size, "/dev/video%ld", best);
    return 1;
}
