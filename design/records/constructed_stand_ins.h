// Entry points of the constructed-effect and crossproduct services that the
// design builder and the levelization pass call. The survival procedure's
// designs have no constructed effects, so this build provides them in the
// form that road needs; a design that would need more is refused with a
// clear message.
#pragma once
#include <cstdint>

struct ModelDesign;
struct DesignEffect;
struct HostDataSet;
struct LevelContext;
struct ConstructedEffect;
struct DesignInterfaceBlock;
struct LevelizeEngine;

// Builds the constructed effects of the step's EFFECT statements. 0; 1 with
// the design's status raised when EFFECT statements are present (not
// available in this build).
int design_build_constructed_effects(ModelDesign* design, HostDataSet* source);
// Prepares constructed effects for a pass: 0 when the design has none.
int prepare_constructed_effects(LevelContext* context);
// 1 when the effect's constructed parts are usable for the current observation.
int check_effect_constructed_parts(LevelContext* context, DesignEffect* effect);
// Column labels of a constructed effect (nothing without constructed effects).
void label_constructed_effect_levels(LevelContext* context, ConstructedEffect* effect);
// Crossproduct services on the design interface block (none in this build).
void sscp_register_callbacks(DesignInterfaceBlock* block);
