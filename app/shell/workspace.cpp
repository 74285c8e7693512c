/*
 * Defines Workspace's constructor and destructor where its unique_ptr members' types are complete.
 */
#include "workspace.h"

#include "reader.h"
#include "settings.h"
#include "vxh_data.h"

namespace vx::app {

Workspace::Workspace() = default;
Workspace::~Workspace() = default;

}  // namespace vx::app
