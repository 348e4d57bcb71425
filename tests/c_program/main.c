/*
 * Drives the library's C interface from plain C. One pass starts a system, makes a client and an
 * image in it, checks a parameter and a bitmap, then shuts the system down and checks that the old
 * handle and pointer are refused. The first failed check prints its line and ends the process. The
 * pass runs three times in one process with different start-up flags, so shut-down must leave the
 * library fit to start again.
 */
#include <ksr/ksr.h>
#include <stdio.h>
#include <stdlib.h>

#define CHECK(condition)                                            \
    do {                                                            \
        if (!(condition)) {                                         \
            fprintf(stderr, "line %d: %s\n", __LINE__, #condition); \
            exit(EXIT_FAILURE);                                     \
        }                                                           \
    } while (0)

static void useLibrary(uint32_t flags) {
    static const uint8_t pixels[] = {10, 20, 30, 40, 50, 60};
    const KsrStartupConfig config = {0, 0, 0};
    KsrSystem* system = NULL;
    KsrHandle client = 0;
    KsrHandle image = 0;
    int32_t value = 0;
    uint32_t size = 0;
    uint8_t* bitmap = NULL;

    CHECK(ksrStartup(&system, flags, &config) == PAL_STATUS_SUCCESS);
    CHECK(ksrClientCreateSys(system, &client) == PAL_STATUS_SUCCESS);
    CHECK(ksrSetParam(client, KSR_PARAM_ENROLL_CAPTURES, 8) == PAL_STATUS_SUCCESS);
    CHECK(ksrGetParam(client, KSR_PARAM_ENROLL_CAPTURES, &value) == PAL_STATUS_SUCCESS && value == 8);

    CHECK(ksrImageCreate(&image, pixels, sizeof pixels, 2, 3, 0) == PAL_STATUS_SUCCESS);
    /* A null buffer asks for the size alone: 1078 bytes ahead of the pixels, then two rows of
       three pixels, each padded to four bytes, so 1078 + 8 = 1086. */
    CHECK(ksrImageToBitmapBits(image, NULL, &size) == PAL_STATUS_SUCCESS && size == 1086);
    bitmap = malloc(size);
    CHECK(ksrImageToBitmapBits(image, bitmap, &size) == PAL_STATUS_SUCCESS);
    /* Rows keep their order. The second starts after the padding, at 1082, which puts the last
       pixel, 60, at 1084. */
    CHECK(bitmap[0] == 'B' && bitmap[1078] == 10 && bitmap[1084] == 60);
    free(bitmap);

    /* The client and the image are left for shut-down to free. */
    CHECK(ksrShutdown(system) == PAL_STATUS_SUCCESS);
    CHECK(ksrImageGetRows(image) == 0);
    CHECK(ksrShutdown(system) == KSR_STATUS_NO_SYSTEM);
}

int main(void) {
    useLibrary(0);
    useLibrary(KSR_STARTUP_NO_SERVICE_THREAD);
    useLibrary(KSR_STARTUP_EAGER_SERVICE_THREAD);
    return EXIT_SUCCESS;
}
