/* Finding the virtual video devices (v4l2loopback) by their card label, never by number. */
#ifndef TARNIC_VDEVICE_H
#define TARNIC_VDEVICE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TARNIC_CAMERA_LABEL "Lumiroom Camera"
#define TARNIC_DISPLAY_LABEL "Lumiroom Display"

/* Looks through <sysRoot>/class/video4linux/ for the node whose name is `label` and writes its
 * device path ("/dev/videoN") into `path`. Returns 1 when found, 0 otherwise. sysRoot is "/sys"
 * in the product. */
int tarnic_find_video_device(const char* sysRoot, const char* label, char* path, size_t size);

#ifdef __cplusplus
}
#endif

#endif
