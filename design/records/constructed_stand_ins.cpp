// See constructed_stand_ins.h: the forms of these services that the
// survival procedure's road needs.
#include "design/records/constructed_stand_ins.h"

#include <cstring>

#include "design/access/level_context.h"
#include "hostif/statement.h"
#include "support/host_access.h"

int design_build_constructed_effects(ModelDesign* design, HostDataSet*) {
  design->constructed_built = 1;
  ParseContext* pc = (g_host && g_host->step && g_host->step->procedure) ? g_host->step->procedure->parse_context
                                                                         : nullptr;
  for (StatementNode* s = pc ? pc->statements : nullptr; s != nullptr; s = s->next) {
    if (std::memcmp(s->name, "EFFECT ", 7) == 0) {
      host_internal_error("EFFECT statements are not available in this build.");
      design_raise_status(design, STEP_RC_INTERNAL);
      return 1;
    }
  }
  return 0;
}

int prepare_constructed_effects(LevelContext* context) {
  return context->design->constructed_count == 0 ? 0 : 1;
}

int check_effect_constructed_parts(LevelContext*, DesignEffect* effect) {
  return effect->constructed_count == 0 ? 1 : 0;
}

void label_constructed_effect_levels(LevelContext*, ConstructedEffect*) {}

void sscp_register_callbacks(DesignInterfaceBlock*) {}
