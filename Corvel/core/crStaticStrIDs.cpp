// The engine's static string IDs.
#include "Corvel/core/crStaticStrIDs.h"

namespace Corvel {

namespace {
// Defines the engine's fixed string IDs as global constants and gathers their addresses in one
// table, which GetStaticStrIDCatalogue hands out. Each ID is built from its text and the tag
// kStatic, and constinit makes the compiler reject one that would need code at start-up. Other
// static initialisers can therefore use the IDs whatever the order of the source files. The table
// points at the objects and copies none, so an ID has one definition but may be listed more than
// once. A new ID needs a definition here and an entry in the table.
constexpr StrID::StaticText kStatic;
} // namespace

// Passes StrID's own s_szEmpty where the others pass a literal. The catalogue lists this ID after
// g_sidNullString; the definitions that follow these two keep the order in which the catalogue
// first names them.
constinit const StrID g_sidEmpty(StrID::s_szEmpty, kStatic);
// Has a text of its own, so it stays distinct from g_sidEmpty. These first two names are chosen
// freely, while those below are formed from their texts.
constinit const StrID g_sidNullString("___null_string___", kStatic);
// From here on a name is g_sid_ plus the text, case included, with an underscore for each
// character an identifier cannot hold. A const object at namespace scope has internal linkage
// unless an earlier declaration says extern, so a new ID needs such a declaration in the header
// before other source files can use it.
constinit const StrID g_sid_OSPath("OSPath", kStatic);
constinit const StrID g_sid_CreationTime("CreationTime", kStatic);
constinit const StrID g_sid_ModificationTime("ModificationTime", kStatic);
constinit const StrID g_sid_silence("silence", kStatic);
constinit const StrID g_sid_RawSounds("RawSounds", kStatic);
constinit const StrID g_sid_sincosnoise("sincosnoise", kStatic);
constinit const StrID g_sid_max_segments("max_segments", kStatic);
constinit const StrID g_sid_RoadBase("RoadBase", kStatic);
constinit const StrID g_sid_RoadSpline("RoadSpline", kStatic);
constinit const StrID g_sid_transition("transition", kStatic);
// Material, Materials and the lower-case material further down are three separate IDs. They share
// one type, so the compiler does not notice when one is used for another.
constinit const StrID g_sid_Material("Material", kStatic);
constinit const StrID g_sid_Materials("Materials", kStatic);
// Separate from the lower-case name, which the catalogue lists with the entity definitions; this
// one belongs to the material description keys.
constinit const StrID g_sid_Name("Name", kStatic);
constinit const StrID g_sid_DiffuseMap("DiffuseMap", kStatic);
constinit const StrID g_sid_NormalMap("NormalMap", kStatic);
constinit const StrID g_sid_CMaskMap("CMaskMap", kStatic);
constinit const StrID g_sid_AmbientOcclusionMap("AmbientOcclusionMap", kStatic);
constinit const StrID g_sid_SIMap("SIMap", kStatic);
constinit const StrID g_sid_ColorizationMap("ColorizationMap", kStatic);
constinit const StrID g_sid_EnvMap("EnvMap", kStatic);
constinit const StrID g_sid_EnvMaskMap("EnvMaskMap", kStatic);
constinit const StrID g_sid_MTMaskMap("MTMaskMap", kStatic);
constinit const StrID g_sid_SSMaskMap("SSMaskMap", kStatic);
// TwoSided and TwoSidedShading are separate keys although one text begins with the other, so a
// comparison by prefix would confuse them.
constinit const StrID g_sid_TwoSided("TwoSided", kStatic);
constinit const StrID g_sid_TwoSidedShading("TwoSidedShading", kStatic);
constinit const StrID g_sid_SunFacingShading("SunFacingShading", kStatic);
constinit const StrID g_sid_ShadowBlob("ShadowBlob", kStatic);
constinit const StrID g_sid_Anisotropic("Anisotropic", kStatic);
// The class record keys have their own tex_scroll_time. The two texts differ in case and
// underscores, so neither ID can stand in for the other.
constinit const StrID g_sid_TexScrollTime("TexScrollTime", kStatic);
constinit const StrID g_sid_Opacity("Opacity", kStatic);
constinit const StrID g_sid_ViewDependentOpacity("ViewDependentOpacity", kStatic);
constinit const StrID g_sid_SelfIllum("SelfIllum", kStatic);
constinit const StrID g_sid_Wind("Wind", kStatic);
constinit const StrID g_sid_NumInstances("NumInstances", kStatic);
constinit const StrID g_sid_CastShadow("CastShadow", kStatic);
constinit const StrID g_sid_Special("Special", kStatic);
constinit const StrID g_sid_AlphaBlend("AlphaBlend", kStatic);
constinit const StrID g_sid_DepthWrite("DepthWrite", kStatic);
constinit const StrID g_sid_AlphaTest("AlphaTest", kStatic);
constinit const StrID g_sid_UOffset("UOffset", kStatic);
constinit const StrID g_sid_VOffset("VOffset", kStatic);
constinit const StrID g_sid_USize("USize", kStatic);
constinit const StrID g_sid_VSize("VSize", kStatic);
constinit const StrID g_sid_Property("Property", kStatic);
constinit const StrID g_sid_ShaderShadow("ShaderShadow", kStatic);
constinit const StrID g_sid_ShaderNoShadow("ShaderNoShadow", kStatic);
// The plain Shader comes after ShaderShadow and ShaderNoShadow, which begin with the same text;
// the three are independent IDs.
constinit const StrID g_sid_Shader("Shader", kStatic);
constinit const StrID g_sid_DtmDisable("DtmDisable", kStatic);
constinit const StrID g_sid_Compression("Compression", kStatic);
constinit const StrID g_sid_mc("mc", kStatic);
constinit const StrID g_sid_EnvMapped("EnvMapped", kStatic);
constinit const StrID g_sid_EyeSpecular("EyeSpecular", kStatic);
constinit const StrID g_sid_SpecularPower("SpecularPower", kStatic);
constinit const StrID g_sid_SpecularPowerRGB("SpecularPowerRGB", kStatic);
constinit const StrID g_sid_RimLighting("RimLighting", kStatic);
constinit const StrID g_sid_MaskedCM("MaskedCM", kStatic);
constinit const StrID g_sid_GlossColor("GlossColor", kStatic);
constinit const StrID g_sid_FadeRangeMin("FadeRangeMin", kStatic);
constinit const StrID g_sid_FadeRangeMax("FadeRangeMax", kStatic);
constinit const StrID g_sid_Distortion("Distortion", kStatic);
constinit const StrID g_sid_DepthSmooth("DepthSmooth", kStatic);
constinit const StrID g_sid_StretchFactor1("StretchFactor1", kStatic);
constinit const StrID g_sid_StretchFactor2("StretchFactor2", kStatic);
constinit const StrID g_sid_UnitLighting("UnitLighting", kStatic);
// Slashes and the dot stay in the text and become underscores only in the name. Two paths that
// differ in nothing but those characters would produce the same name and fail to compile as a
// redefinition.
constinit const StrID g_sid_shaders_vistra_ErrorShader_fx("shaders/vistra/ErrorShader.fx", kStatic);
constinit const StrID g_sid_shaders_vistra_billboard_fx("shaders/vistra/billboard.fx", kStatic);
constinit const StrID g_sid_Sphere("Sphere", kStatic);
constinit const StrID g_sid_Circle("Circle", kStatic);
constinit const StrID g_sid_TerrainRect("TerrainRect", kStatic);
// Text and the lower-case text below sit in the same catalogue group, so here case alone tells two
// IDs of one group apart.
constinit const StrID g_sid_Text("Text", kStatic);
constinit const StrID g_sid_ProgressBar("ProgressBar", kStatic);
constinit const StrID g_sid_Orientation("Orientation", kStatic);
constinit const StrID g_sid_AreaCylinder("AreaCylinder", kStatic);
// Ends the capitalised names of this group; the lower-case mesh is another ID, listed with the
// entity definitions.
constinit const StrID g_sid_Mesh("Mesh", kStatic);
// Listed twice in the catalogue, here among the renderables and again with the entity definitions.
// One object serves both, so a change of its text reaches both uses.
constinit const StrID g_sid_type("type", kStatic);
constinit const StrID g_sid_color("color", kStatic);
// The text itself starts with two underscores, so the name has three in a row: one ends the prefix
// g_sid_ and two belong to the text. The same holds for __points and the two update IDs below.
constinit const StrID g_sid___colors("__colors", kStatic);
constinit const StrID g_sid_color1("color1", kStatic);
constinit const StrID g_sid_color2("color2", kStatic);
constinit const StrID g_sid_font("font", kStatic);
constinit const StrID g_sid___points("__points", kStatic);
// Also listed with the class record keys, so it is shared by two groups and its text cannot be
// changed for one of them alone.
constinit const StrID g_sid_radius("radius", kStatic);
constinit const StrID g_sid_text("text", kStatic);
constinit const StrID g_sid_ztest("ztest", kStatic);
constinit const StrID g_sid_zwrite("zwrite", kStatic);
constinit const StrID g_sid_smart_ztest("smart_ztest", kStatic);
constinit const StrID g_sid_localspace("localspace", kStatic);
constinit const StrID g_sid_prim_type("prim_type", kStatic);
constinit const StrID g_sid___points_update("__points_update", kStatic);
constinit const StrID g_sid___colors_update("__colors_update", kStatic);
constinit const StrID g_sid_progress("progress", kStatic);
constinit const StrID g_sid_back_texture("back_texture", kStatic);
constinit const StrID g_sid_progress_texture("progress_texture", kStatic);
constinit const StrID g_sid_width("width", kStatic);
constinit const StrID g_sid_height("height", kStatic);
constinit const StrID g_sid_offset("offset", kStatic);
// The catalogue keeps these five terrain shader files apart from the two shader files above, so a
// new path belongs in the group that matches it.
constinit const StrID g_sid_shaders_vistra_terrain_fx("shaders/vistra/terrain.fx", kStatic);
constinit const StrID g_sid_shaders_vistra_dl_terrain_fx("shaders/vistra/dl_terrain.fx", kStatic);
constinit const StrID g_sid_shaders_vistra_terrainMisc_fx("shaders/vistra/terrainMisc.fx", kStatic);
constinit const StrID g_sid_shaders_vistra_water_fx("shaders/vistra/water.fx", kStatic);
constinit const StrID g_sid_shaders_vistra_TerrainError_fx("shaders/vistra/TerrainError.fx", kStatic);
constinit const StrID g_sid_error("error", kStatic);
// The catalogue names this ID four times: twice among the entity definitions, once with the class
// record keys and once alone under the game objects. Code that walks the catalogue has to accept
// repeats.
constinit const StrID g_sid_entity("entity", kStatic);
// The dashes and the space are part of the text, and each becomes an underscore in the name. A
// state named like an ordinary identifier can therefore never have this text.
constinit const StrID g_sid___invalid_state__("--invalid state--", kStatic);
constinit const StrID g_sid_name("name", kStatic);
constinit const StrID g_sid_state("state", kStatic);
constinit const StrID g_sid_mesh("mesh", kStatic);
constinit const StrID g_sid_mesh_ref("mesh_ref", kStatic);
constinit const StrID g_sid_mesh_description("mesh_description", kStatic);
constinit const StrID g_sid_anim_mask("anim_mask", kStatic);
constinit const StrID g_sid_material("material", kStatic);
constinit const StrID g_sid_anim("anim", kStatic);
constinit const StrID g_sid_attach("attach", kStatic);
constinit const StrID g_sid_is_entity("is_entity", kStatic);
constinit const StrID g_sid_bone("bone", kStatic);
constinit const StrID g_sid_spot_note("spot_note", kStatic);
constinit const StrID g_sid_spot_pos("spot_pos", kStatic);
constinit const StrID g_sid_spot_rot("spot_rot", kStatic);
constinit const StrID g_sid_spot_scale("spot_scale", kStatic);
constinit const StrID g_sid_path("path", kStatic);
constinit const StrID g_sid_file("file", kStatic);
constinit const StrID g_sid_ref("ref", kStatic);
constinit const StrID g_sid_id("id", kStatic);
constinit const StrID g_sid_weight("weight", kStatic);
constinit const StrID g_sid_flags("flags", kStatic);
constinit const StrID g_sid_noshadow("noshadow", kStatic);
// Not a short form of the fade_distance IDs further down: those are class record keys, while this
// one is listed with the entity definitions.
constinit const StrID g_sid_fade_dist("fade_dist", kStatic);
constinit const StrID g_sid_step("step", kStatic);
constinit const StrID g_sid_compensate("compensate", kStatic);
constinit const StrID g_sid_length("length", kStatic);
constinit const StrID g_sid_vector("vector", kStatic);
constinit const StrID g_sid_surf("surf", kStatic);
constinit const StrID g_sid_surf_hash("surf_hash", kStatic);
// Without the leading underscores, unlike __points among the renderables; the two are different
// IDs in different groups.
constinit const StrID g_sid_points("points", kStatic);
constinit const StrID g_sid_duration("duration", kStatic);
constinit const StrID g_sid_bsphere("bsphere", kStatic);
constinit const StrID g_sid_collision_sphere("collision_sphere", kStatic);
constinit const StrID g_sid_collision_box("collision_box", kStatic);
constinit const StrID g_sid_value("value", kStatic);
constinit const StrID g_sid_action_moment("action_moment", kStatic);
constinit const StrID g_sid_box("box", kStatic);
constinit const StrID g_sid_min("min", kStatic);
constinit const StrID g_sid_max("max", kStatic);
constinit const StrID g_sid_lod("lod", kStatic);
constinit const StrID g_sid_idx("idx", kStatic);
constinit const StrID g_sid_distance("distance", kStatic);
constinit const StrID g_sid_terraindecal("terraindecal", kStatic);
constinit const StrID g_sid_sortkey("sortkey", kStatic);
constinit const StrID g_sid_inherit("inherit", kStatic);
constinit const StrID g_sid_looping("looping", kStatic);
constinit const StrID g_sid_moment("moment", kStatic);
constinit const StrID g_sid_time("time", kStatic);
// Appears in the catalogue both here, with pathfinding and units, and among the class record keys.
constinit const StrID g_sid_pfclass("pfclass", kStatic);
constinit const StrID g_sid_collision_height("collision_height", kStatic);
constinit const StrID g_sid_health("health", kStatic);
// Shared by the pathfinding and the building placement groups of the catalogue, which refer to
// this one object.
constinit const StrID g_sid_Unit("Unit", kStatic);
constinit const StrID g_sid_Start("Start", kStatic);
constinit const StrID g_sid_End("End", kStatic);
// The text is the five-letter word, so this is not g_sidEmpty; code that tests for an empty ID
// must not use it.
constinit const StrID g_sid_empty("empty", kStatic);
constinit const StrID g_sid_plrInvalid("plrInvalid", kStatic);
// Listed under the map editor and again near the end of the class record keys.
constinit const StrID g_sid_ParSystem("ParSystem", kStatic);
constinit const StrID g_sid_editor_snap_pos_step("editor_snap_pos_step", kStatic);
constinit const StrID g_sid_editor_snap_angle_step("editor_snap_angle_step", kStatic);
constinit const StrID g_sid_Destlock("Destlock", kStatic);
// Five class record keys with leading underscores start here; the keys after them, from scale_dev
// on, have none. The underscores are part of the text and must be written wherever the key is
// spelled out.
constinit const StrID g_sid___parents("__parents", kStatic);
constinit const StrID g_sid___ancestors("__ancestors", kStatic);
constinit const StrID g_sid___enumflags("__enumflags", kStatic);
constinit const StrID g_sid___gameflags("__gameflags", kStatic);
constinit const StrID g_sid___classflags("__classflags", kStatic);
constinit const StrID g_sid_scale_dev("scale_dev", kStatic);
constinit const StrID g_sid_color_dev("color_dev", kStatic);
constinit const StrID g_sid_minimap_size("minimap_size", kStatic);
constinit const StrID g_sid_minimap_color("minimap_color", kStatic);
constinit const StrID g_sid_minimap_priority("minimap_priority", kStatic);
// The min, max and range IDs share a long prefix and one type, so swapping two of them still
// compiles.
constinit const StrID g_sid_fade_distance_min("fade_distance_min", kStatic);
constinit const StrID g_sid_fade_distance_max("fade_distance_max", kStatic);
constinit const StrID g_sid_fade_distance_range("fade_distance_range", kStatic);
constinit const StrID g_sid_fade_group("fade_group", kStatic);
constinit const StrID g_sid_trail_length("trail_length", kStatic);
constinit const StrID g_sid_trail_fadein_length("trail_fadein_length", kStatic);
constinit const StrID g_sid_trail_fadeout_length("trail_fadeout_length", kStatic);
constinit const StrID g_sid_apply_surfaces_order("apply_surfaces_order", kStatic);
constinit const StrID g_sid_dtm_priority_modifier("dtm_priority_modifier", kStatic);
constinit const StrID g_sid_terrain_ao_modifier("terrain_ao_modifier", kStatic);
constinit const StrID g_sid_vis_order("vis_order", kStatic);
constinit const StrID g_sid_template_class("template_class", kStatic);
constinit const StrID g_sid_distortion_scale("distortion_scale", kStatic);
constinit const StrID g_sid_tex_scroll_time("tex_scroll_time", kStatic);
constinit const StrID g_sid_orient_mode("orient_mode", kStatic);
constinit const StrID g_sid_ShadowBias("ShadowBias", kStatic);
constinit const StrID g_sid_texture("texture", kStatic);
constinit const StrID g_sid_Top("Top", kStatic);
constinit const StrID g_sid_Outline("Outline", kStatic);
constinit const StrID g_sid_prompt("prompt", kStatic);
constinit const StrID g_sid_ShapeshifterClass("ShapeshifterClass", kStatic);
constinit const StrID g_sid_current_class("current_class", kStatic);
constinit const StrID g_sid_Tree("Tree", kStatic);
constinit const StrID g_sid_Bush("Bush", kStatic);
constinit const StrID g_sid_Shack("Shack", kStatic);
constinit const StrID g_sid_Facewater("Facewater", kStatic);
constinit const StrID g_sid_RoadCrossroad("RoadCrossroad", kStatic);
// The underscore is in the text here, while RoadCrossroad above has none; the name alone cannot
// show whether an underscore stands for itself or for a replaced character. End, further up, is a
// separate ID.
constinit const StrID g_sid_Road_End("Road_End", kStatic);
constinit const StrID g_sid_Building("Building", kStatic);
constinit const StrID g_sid_change_terrain_height("change_terrain_height", kStatic);

// Returns a view of a table with static storage, so the span stays valid for the rest of the
// program and the caller frees nothing. Entries can be null, so each pointer must be tested before
// use. As entries also repeat, the size of the span is not the number of distinct IDs.
std::span<const StrID* const> GetStaticStrIDCatalogue()
{
  // Holds addresses only. Addresses of global objects are constant expressions, so the table needs
  // no code to fill it and is ready even for a call made before main. Every ID defined above
  // appears at least once, grouped by the part of the engine that uses it; an ID used by several
  // groups is repeated in each. Nothing checks this at compile time, so a definition without an
  // entry here goes unnoticed.
  static const StrID* const s_Catalogue[] = {
    // Core and file attributes
    &g_sidNullString, &g_sidEmpty, &g_sid_OSPath, &g_sid_CreationTime, &g_sid_ModificationTime,
    // Sound
    &g_sid_silence, &g_sid_RawSounds,
    // Frame
    &g_sid_sincosnoise,
    // Render objects
    &g_sid_max_segments,
    // Roads
    &g_sid_RoadBase, &g_sid_RoadSpline, &g_sid_transition,
    // Material description keys
    &g_sid_Material, &g_sid_Materials, &g_sid_Name, &g_sid_DiffuseMap, &g_sid_NormalMap, &g_sid_CMaskMap,
    &g_sid_AmbientOcclusionMap, &g_sid_SIMap, &g_sid_ColorizationMap, &g_sid_EnvMap, &g_sid_EnvMaskMap,
    &g_sid_MTMaskMap, &g_sid_SSMaskMap, &g_sid_TwoSided, &g_sid_TwoSidedShading, &g_sid_SunFacingShading,
    &g_sid_ShadowBlob, &g_sid_Anisotropic, &g_sid_TexScrollTime, &g_sid_Opacity, &g_sid_ViewDependentOpacity,
    &g_sid_SelfIllum, &g_sid_Wind, &g_sid_NumInstances, &g_sid_CastShadow, &g_sid_Special, &g_sid_AlphaBlend,
    &g_sid_DepthWrite, &g_sid_AlphaTest, &g_sid_UOffset, &g_sid_VOffset, &g_sid_USize, &g_sid_VSize,
    &g_sid_Property, &g_sid_ShaderShadow, &g_sid_ShaderNoShadow, &g_sid_Shader, &g_sid_DtmDisable,
    &g_sid_Compression, &g_sid_mc, &g_sid_EnvMapped, &g_sid_EyeSpecular, &g_sid_SpecularPower,
    &g_sid_SpecularPowerRGB, &g_sid_RimLighting, &g_sid_MaskedCM, &g_sid_GlossColor, &g_sid_FadeRangeMin,
    &g_sid_FadeRangeMax, &g_sid_Distortion, &g_sid_DepthSmooth, &g_sid_StretchFactor1, &g_sid_StretchFactor2,
    &g_sid_UnitLighting,
    // Shader files
    &g_sid_shaders_vistra_ErrorShader_fx, &g_sid_shaders_vistra_billboard_fx,
    // Debug and code renderables
    &g_sid_Sphere, &g_sid_Circle, &g_sid_TerrainRect, &g_sid_Text, &g_sid_ProgressBar, &g_sid_Orientation,
    &g_sid_AreaCylinder, &g_sid_Mesh, &g_sid_type, &g_sid_color, &g_sid___colors, &g_sid_color1,
    &g_sid_color2, &g_sid_font, &g_sid___points, &g_sid_radius, &g_sid_text, &g_sid_ztest, &g_sid_zwrite,
    &g_sid_smart_ztest, &g_sid_localspace, &g_sid_prim_type, &g_sid___points_update, &g_sid___colors_update,
    &g_sid_progress, &g_sid_back_texture, &g_sid_progress_texture, &g_sid_width, &g_sid_height, &g_sid_offset,
    // Terrain shader files
    &g_sid_shaders_vistra_terrain_fx, &g_sid_shaders_vistra_dl_terrain_fx,
    &g_sid_shaders_vistra_terrainMisc_fx, &g_sid_shaders_vistra_water_fx,
    &g_sid_shaders_vistra_TerrainError_fx,
    // Entity definitions
    &g_sid_error, &g_sid_entity, &g_sid___invalid_state__, &g_sid_name, &g_sid_entity, &g_sid_state,
    &g_sid_mesh, &g_sid_mesh_ref, &g_sid_mesh_description, &g_sid_anim_mask, &g_sid_material, &g_sid_anim,
    &g_sid_attach, &g_sid_is_entity, &g_sid_bone, &g_sid_spot_note, &g_sid_spot_pos, &g_sid_spot_rot,
    &g_sid_spot_scale, &g_sid_path, &g_sid_file, &g_sid_ref, &g_sid_id, &g_sid_weight, &g_sid_flags,
    &g_sid_noshadow, &g_sid_fade_dist, &g_sid_step, &g_sid_compensate, &g_sid_length, &g_sid_vector,
    &g_sid_surf, &g_sid_surf_hash, &g_sid_type, &g_sid_points, &g_sid_duration, &g_sid_bsphere,
    &g_sid_collision_sphere, &g_sid_collision_box, &g_sid_value, &g_sid_action_moment, &g_sid_box, &g_sid_min,
    &g_sid_max, &g_sid_lod, &g_sid_idx, &g_sid_distance, &g_sid_terraindecal, &g_sid_sortkey, &g_sid_inherit,
    &g_sid_looping, &g_sid_moment, &g_sid_time,
    // Pathfinding and units
    &g_sid_pfclass, &g_sid_collision_height, &g_sid_health, &g_sid_Unit, &g_sid_Start, &g_sid_End,
    // Map editor
    &g_sid_empty, &g_sid_plrInvalid, &g_sid_ParSystem, &g_sid_editor_snap_pos_step,
    &g_sid_editor_snap_angle_step,
    // Destlock
    &g_sid_Destlock,
    // Class record keys
    &g_sid___parents, &g_sid___ancestors, &g_sid___enumflags, &g_sid___gameflags, &g_sid___classflags,
    &g_sid_scale_dev, &g_sid_color_dev, &g_sid_minimap_size, &g_sid_minimap_color, &g_sid_minimap_priority,
    &g_sid_fade_distance_min, &g_sid_fade_distance_max, &g_sid_fade_distance_range, &g_sid_fade_group,
    &g_sid_trail_length, &g_sid_trail_fadein_length, &g_sid_trail_fadeout_length, &g_sid_apply_surfaces_order,
    &g_sid_pfclass, &g_sid_radius, &g_sid_dtm_priority_modifier, &g_sid_terrain_ao_modifier, &g_sid_vis_order,
    &g_sid_template_class, &g_sid_distortion_scale, &g_sid_tex_scroll_time, &g_sid_orient_mode, &g_sid_entity,
    &g_sid_ShadowBias, &g_sid_ParSystem, &g_sid_texture,
    // Game objects
    &g_sid_entity,
    // Value grids
    &g_sid_Top, &g_sid_Outline,
    // Console
    &g_sid_prompt,
    // Building placement
    &g_sid_ShapeshifterClass, &g_sid_current_class, &g_sid_Tree, &g_sid_Bush, &g_sid_Unit, &g_sid_Shack,
    &g_sid_Facewater, &g_sid_RoadCrossroad, &g_sid_Road_End, &g_sid_Building, &g_sid_change_terrain_height,
    // declared without a text
    nullptr, nullptr, nullptr,
  };
  // The span takes its length from the array's type, so adding or removing an entry needs no
  // separate count. The null entries at the end are included in that length.
  return s_Catalogue;
}

} // namespace Corvel
