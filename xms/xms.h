// The program's whole access to extended memory: finds the XMS driver
// through the multiplex interrupt and wraps the five driver functions it
// needs. Every wrapper records the driver's error code in XmsLastError; the
// callers raise their own errors.
#pragma once
#include <cstdint>
#include <string>

namespace xms {

extern bool XmsPresent;
extern uint16_t XmsEntrySegment, XmsEntryOffset;
extern uint8_t XmsLastError;

// Module initialisation: prints "XMS not supported!" when there is no driver.
void XmsInit();
bool XmsInstalled();
uint16_t XmsFreeKb();  // total free KB (0 when absent or failed)
uint16_t XmsAlloc(uint16_t kb);  // handle (0 when absent or failed)
void XmsFree(uint16_t handle);
// Copies between conventional memory and the start of an extended block.
void XmsStore(const uint8_t* source, uint16_t handle, uint32_t length);
void XmsFetch(uint16_t handle, uint8_t* target, uint32_t length);
std::string XmsErrorText(uint8_t code);

}  // namespace xms
