/*
 * Kestrune fingerprint library: images.
 *
 * An image is 8-bit grey, row after row without padding. It belongs to the holder of its handle, who releases it with
 * ksrHandleDestroy. No function here blocks or locks: do not change an image while another thread is using it.
 */
#ifndef KSR_IMAGE_H
#define KSR_IMAGE_H

#include "ksr/types.h"

KSR_BEGIN_DECLS

/* Quality flags. */
#define KSR_IMAGE_QUALITY_STOPPED 0x1u /**< The finger rested during the swipe. */
#define KSR_IMAGE_QUALITY_TOO_FAST 0x2u
#define KSR_IMAGE_QUALITY_TOO_SHORT 0x4u
#define KSR_IMAGE_QUALITY_TOO_SLOW 0x10u
#define KSR_IMAGE_QUALITY_LATE_START 0x40u      /**< The finger rested after landing; those rows were left out. */
#define KSR_IMAGE_QUALITY_OFF_CENTRE 0x1000u    /**< With one or both of the two MARGIN flags. */
#define KSR_IMAGE_QUALITY_SKEWED 0x8000u        /**< The finger drifted sideways. */
#define KSR_IMAGE_QUALITY_NARROW 0x2010000u     /**< Two bits: the finger covers less than a quarter of the width. */
#define KSR_IMAGE_QUALITY_RIGHT_MARGIN 0x20000u /**< A fifth or more of the image is blank on the right. */
#define KSR_IMAGE_QUALITY_LEFT_MARGIN 0x40000u
#define KSR_IMAGE_QUALITY_LOW_CONTRAST 0x80000u
#define KSR_IMAGE_QUALITY_DISCARD 0x200000u       /**< Probably no swipe at all. */
#define KSR_IMAGE_QUALITY_NO_BASELINE 0x400000u   /**< The bare sensor's signal was not known. */
#define KSR_IMAGE_QUALITY_POOR_TRACKING 0x800000u /**< The finger's motion could hardly be followed. */
#define KSR_IMAGE_QUALITY_UNUSABLE 0x80000000u    /**< The image is of no use at all. */

/**
 * Makes an image from a copy of `size` bytes. With NULL pixels, and 0 rows and columns, it makes an empty one.
 *
 * @return 0; PAL_STATUS_NULL_ARGUMENT when `image` is NULL, or for a geometry without pixels;
 *         PAL_STATUS_INVALID_PARAMETER for size 0, pixels without a geometry, rows x columns above the size, or any of
 *         quality bits 27 to 30; PAL_STATUS_OUT_OF_MEMORY when no handle can be made.
 */
PalStatus KSR_CALL ksrImageCreate(KsrHandle* image, const uint8_t* pixels, uint32_t size, uint32_t rows,
                                  uint32_t columns, uint32_t quality);

/** The height in pixels; 0 for an unknown handle. */
uint32_t KSR_CALL ksrImageGetRows(KsrHandle image);
/** The width in pixels; 0 for an unknown handle. */
uint32_t KSR_CALL ksrImageGetColumns(KsrHandle image);
/** The number of valid pixel bytes; 0 for an unknown handle. */
uint32_t KSR_CALL ksrImageGetDataSize(KsrHandle image);
/** The number of bytes that the image has room for; 0 for an unknown handle. */
uint32_t KSR_CALL ksrImageGetAllocSize(KsrHandle image);
/** The speed of the swipe as the imager measured it; 0 for an unknown handle or an image that was not captured. */
uint32_t KSR_CALL ksrImageGetSwipeSpeed(KsrHandle image);
/** The quality flags, 0 for a flawless image; KSR_IMAGE_QUALITY_UNUSABLE for an unknown handle. */
uint32_t KSR_CALL ksrImageGetQuality(KsrHandle image);

/** 1 when the image is usable, else 0. With `strict`, most lesser flaws count against it too. */
uint32_t KSR_CALL ksrImageCheckUsability(KsrHandle image, uint32_t strict);

/**
 * Copies the first `length` pixel bytes into the caller's buffer.
 *
 * @return 0; PAL_STATUS_NULL_ARGUMENT; PAL_STATUS_INVALID_PARAMETER for a length of 0 or above the allocated size;
 *         PAL_STATUS_NOT_INITIALIZED for an unknown handle.
 */
PalStatus KSR_CALL ksrImageGetData(KsrHandle image, uint8_t* buffer, uint32_t length);

/** Mirrors the image left to right. PAL_STATUS_INVALID_PARAMETER for an unknown handle. */
PalStatus KSR_CALL ksrImageFlipHorizontal(KsrHandle image);
/** Turns the image upside down. PAL_STATUS_INVALID_PARAMETER for an unknown handle. */
PalStatus KSR_CALL ksrImageFlipVertical(KsrHandle image);
/** Makes the negative. PAL_STATUS_NULL_ARGUMENT for an unknown handle. */
PalStatus KSR_CALL ksrImageInvertGreyscale(KsrHandle image);

/**
 * Writes the image into the caller's buffer as a complete .bmp file. The rows keep their order, so a viewer shows the
 * first at the bottom.
 *
 * @param buffer  NULL only asks for the size.
 * @param size    In: the buffer's capacity. Out: the bitmap's size.
 * @return 0; PAL_STATUS_NOT_INITIALIZED for an unknown handle; PAL_STATUS_NULL_ARGUMENT; PAL_STATUS_SIZE_MISMATCH when
 *         the buffer is too small.
 */
PalStatus KSR_CALL ksrImageToBitmapBits(KsrHandle image, uint8_t* buffer, uint32_t* size);

KSR_END_DECLS

#endif
