// Generated from src/bridge/names.json by tools/bridgeNames.ts: edit the list.
/** A call the host answers: one of the program's commands or a service's operation. */
export type Call =
  | "appearance.system"
  | "autostart.disable"
  | "autostart.enable"
  | "autostart.is_enabled"
  | "check_accessibility_permission"
  | "clipboard.read_text"
  | "clipboard.write_text"
  | "clipboard_needs_focus"
  | "confirm_restore"
  | "event.emit"
  | "event.listen"
  | "event.unlisten"
  | "export_library"
  | "fill_in_palette"
  | "greet"
  | "hide_palette"
  | "import_library"
  | "main_painted"
  | "open_accessibility_settings"
  | "palette_shortcut"
  | "paste_mechanism"
  | "restore_library"
  | "set_palette_shortcut"
  | "simulate_paste"
  | "sql.batch"
  | "sql.execute"
  | "sql.load"
  | "sql.select"
  | "update_tray_menu";

/** An event that travels through the host's event bus. */
export type EventName =
  | "paste-prompt-content"
  | "palette-opened"
  | "library-changed"
  | "tags-changed"
  | "appearance-changed";
