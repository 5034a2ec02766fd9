/*
 * Gives the abstract service interface its defaulted, out-of-line virtual destructor.
 */
#include "APIService.h"

CAPIService::~CAPIService() = default;
