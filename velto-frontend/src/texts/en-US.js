import { SITE, SUPPORT_EMAIL } from './site.js';

export default {
  common: { ok: 'OK', cancel: 'Cancel' },
  dravel: {
    preferences: 'Preferences',
    general: 'General',
    keymap: 'Keymap',
    startup: 'Startup',
    start_login: 'Launch automatically at login',
    check_for_updates: 'Check for updates',
    check_updates_automatically: 'Automatically',
    beta_version: 'Beta version',
    check_now: 'Check Now',
    help_to_improve: 'Help to improve',
    send_crash_report: 'Send crash report',
    send_usage_statistics: 'Send usage statistics',
    usage_statistics_declaration:
      'Dravel will never collect your keyboard history and personal info.<br>If you allow, Dravel will collect your usage data. So that we will optimize for you and deal with the problem you are experiencing as soon as possible.',
    version: 'Version',
    launch_app: 'Launch app',
    without_confirmation: 'Without confirmation',
    settings_unread: 'The settings could not be read from the engine; changes are not saved.',
    show_less: 'Show less',
    more: 'more',
    welcome_to_dravel_title: 'Welcome to Dravel! 😉',
    welcome_to_dravel_p0: 'We hope Dravel will be helpful to you.',
    welcome_to_dravel_p1:
      'To improve the app experience, we collect some non-personally identifiable data, such as Dravel settings and usage data. You can disable this feature at any time: go to <strong>Preferences > General > Send usage statistics</strong>.',
    welcome_to_dravel_p2:
      'If you are not familiar with Dravel, we highly recommend checking out our tutorial. This tutorial will help you get started with Dravel in a game-like manner. Of course, you can also learn later: click <strong>Status bar icon > Tutorial</strong>.',
    welcome_to_dravel_p3:
      'If you encounter any issues or have suggestions while using the app, you can submit feedback to us: click <strong>Status bar icon > Feedback</strong>.',
    button_text_skip_tutorial: 'Skip',
    button_text_go_to_tutorial: 'Go to Tutorial',
    software_update: 'Software Update',
    checking_for_updates: 'Checking for updates...',
    you_are_using_the_latest_version: "You're using the latest version of Dravel ({version}).",
    downloading: 'Downloading...',
    update: 'Update',
    ok: 'OK',
    retry: 'Retry',
    update_failed_title: 'Update Failed',
    update_error_network: 'Network interrupted. Try again in a moment.',
    show_details: 'Show details',
    hide_details: 'Hide details',
    feedback: 'Feedback',
    feedback_form: 'Feedback Form',
    feedback_description:
      'Please provide the steps needed to reliably reproduce the problem, or a detailed description of your suggestion, so that we have a clear picture of your request and react to it with maximum effectiveness.',
    bug_report: 'Bug Report',
    feature_request: 'Feature Request',
    crash_report: 'Crash Report',
    feedback_name_placeholder: 'Your Name (Optional)',
    feedback_email_placeholder: 'Your Email (Optional, recommended to fill in)',
    feedback_title_placeholder: 'Please enter a title (Required)',
    feedback_details_placeholder: 'Please enter details (Required)',
    feedback_attach_file: 'Attach File',
    feedback_attach_file_too_big: 'The file size cannot exceed {limit}MB',
    send_profile_log_crash_report: 'Send system information, log files, and crash reports',
    send_feedback: 'Send Feedback',
    submit_success: 'Submitted successfully, thank you for your feedback 😉',
    submit_fail: `Submission failed, please try again later or contact us 😥: ${SUPPORT_EMAIL}`,
    cheat_sheet_unavailable_in_v3: 'The cheat sheet is not available in this version yet.',
    punctuation: { colon: ':' },
    key_sequences: { more_keys: 'Next', plus_n_more: 'More... ({n})' },
    key_scheme: {
      key_scheme_name_dravel_2_0_mac: 'Dravel 2.0 (macOS)',
      key_scheme_name_dravel_2_0_win: 'Dravel 2.0 (Windows)',
    },
    hotkey_panel: {
      config_path: 'Config file',
      edit_config: 'Edit',
      reveal_in_finder: 'Reveal',
      documentation: 'Docs',
      status_loaded: 'Loaded',
      status_error: 'Error',
      status_reloading: 'Loading...',
      copy_path: 'Copy path',
      no_config_hint: 'No keymap file found. Dravel creates <code>keymap.jsonc</code> in its config folder on first start.',
      app_info: 'Current App',
      last_good_keymap_active: 'Dravel is still using the last valid keymap that loaded successfully.',
      embedded_default_active:
        'Dravel is using the embedded default keymap because your current keymap file is unavailable or failed to load.',
      legacy_migration_active:
        'Dravel is using a migrated legacy keymap because your current keymap file is unavailable or failed to load.',
      error_kind_version_mismatch: 'Unsupported config version: got {got}, current is {current}.',
      error_sequence_prefix_conflict:
        'Key <code>{leaf}</code> in layer <code>{layer}</code> is both a binding and a prefix of <code>{prefix}</code>. A key can be a binding or a sequence prefix, not both.',
      error_directive_sequence_leaf:
        'Key <code>{key}</code> in layer <code>{layer}</code> ends a multi-key sequence with a directive (continue/block/pass_to_os), which has no effect there.',
      config_error_title: 'Config Error',
      config_error_cause_label: 'Cause:',
      error_kind_load_failed: 'Failed to load keymap config.',
      error_kind_reload_failed: 'Failed to reload config.',
    },
    keymap_dashboard: {
      overview: 'Overview',
      status: 'Status',
      active_config: 'Active config',
      cause: 'Cause',
      layers: 'Layers',
      bindings_label: 'Bindings',
      apps: 'Apps',
      layer_id: 'Layer id',
      custom_modifiers: 'Custom modifiers',
      warnings: 'Warnings',
      layer_type: 'Type',
      type_base: 'Base',
      type_manual: 'Manual',
      type_auto_app: 'Auto (app)',
      runtime_details: 'Runtime details',
    },
    warning: {
      custom_modifier_no_temporal:
        'Custom modifier <kbd>{physical_key}</kbd> (alias <kbd>{alias}</kbd>) has no key mode (<code>mod_tap</code> / <code>tap_hold</code> / <code>long_press</code>) in any layer. Shortcuts using <kbd>{alias}-*</kbd> will not trigger at runtime.',
      custom_modifier_no_temporal_key_only:
        'Custom modifier <kbd>{physical_key}</kbd> (alias <kbd>{alias}</kbd>) has no key mode (<code>mod_tap</code> / <code>tap_hold</code> / <code>long_press</code>) in any layer. This key cannot trigger <kbd>{alias}-*</kbd> shortcuts, but other keys mapped to <kbd>{alias}</kbd> can.',
      custom_modifier_shadows_os: `<code>custom_modifiers</code> key <kbd>{key}</kbd> shadows a built-in OS modifier. OS modifiers are handled by hardware flags, so this declaration will have no effect. See <a href="${SITE}/docs/getting-started#custom-modifiers">Custom Modifiers</a>.`,
      base_layer_block: `Layer <code>{layer}</code> has <code>type: "base"</code> and <code>on_miss: "block"</code>. All unmapped keys will be blocked, which may cause your keyboard to stop responding. If you can no longer type, quit Dravel, fix your keymap file, and restart. See <a href="${SITE}/docs/getting-started#layers">Layers</a>.`,
      key_sequence_not_supported: 'Key sequence <kbd>{key}</kbd> in layer <code>{layer}</code> is not supported.',
      duplicate_key:
        'Duplicate key <kbd>{key}</kbd> in <code>{path}</code> (line {line}, {count} occurrences). JSON keeps only the LAST one, so the earlier definitions were discarded — if this is a <kbd>&gt;</kbd> sequence block, an entire submenu was dropped. Rename or merge them.',
      version_minor_mismatch:
        'Config version mismatch: got <code>{got}</code>, expected <code>{current}</code>. Some features may not be available.',
      unknown_action_noop:
        'Unknown action type <code>{action}</code> replaced with <code>noop</code>. This action may require a newer version of the engine.',
      action_gated_by_stability:
        'Action <code>{action}</code> at <code>{location}</code> has been replaced with <code>noop</code>. To opt into experimental actions, set <code>"experimental_actions": true</code> at the top of your config.',
    },
    key_error: {
      empty: 'Empty key.',
      invalid_key: 'Invalid key <kbd>{name}</kbd>. {suggestion}',
      invalid_modifier: 'Invalid modifier <kbd>{name}</kbd>. {suggestion}',
      duplicate_modifier: 'Duplicate modifier <kbd>{name}</kbd> in combo <kbd>{input}</kbd>.',
      trailing_hyphen: 'Trailing hyphen in <kbd>{input}</kbd> (key name missing).',
      empty_combo: 'Empty combo segment in <kbd>{input}</kbd>.',
    },
    nested_sugar: {
      ref_supplied_structure:
        'Nested sequence <code>{key}</code> cannot take its block from a <code>$ref</code>. Inline the keys, or use <code>$ref</code> only for a single action value.',
      empty_continuation_map:
        'Nested sequence <code>{key}</code> has an empty block. Add at least one key, or remove the trailing <code>></code>.',
      non_map_continuation_value:
        'Nested sequence <code>{key}</code> must map to a block of keys, not a single value. Drop the trailing <code>></code> for a plain binding.',
      bad_marker_position:
        'Invalid key <code>{key}</code>: <code>></code> may appear only once, at the very end, to mark a sequence prefix.',
      empty_child_key:
        'Nested sequence <code>{key}</code> has an empty key. Every key in the block must be a non-empty combo.',
    },
    key_suggestion: {
      use_lowercase: 'Use <kbd>{lower}</kbd> instead. Key names must be lowercase.',
      unknown_key: `Unknown key name. Check <a href="${SITE}/docs/getting-started#key-vocabulary">Key Vocabulary</a>.`,
      key_not_modifier:
        '<kbd>{name}</kbd> is a key, not a modifier. To use it as a modifier, define it in <code>custom_modifiers</code> first.',
      unknown_modifier:
        'Unknown modifier. Valid built-in modifiers: <kbd>ctrl</kbd>, <kbd>shift</kbd>, <kbd>alt</kbd>, <kbd>super</kbd> (or <kbd>cmd</kbd> on macOS).',
      use_literal:
        'Use the literal <kbd>{literal}</kbd> instead. Only <kbd>minus</kbd>, <kbd>backslash</kbd>, and <kbd>backtick</kbd> require word names.',
      use_shift_combo:
        'Use <kbd>{correct}</kbd> instead. Keys must reference physical US QWERTY positions, not Shift-produced characters.',
      use_instead: 'Use <kbd>{correct}</kbd> instead.',
      use_backslash: 'Use <kbd>backslash</kbd> instead (JSON escape conflict).',
      use_backtick_literal: 'Use <kbd>backtick</kbd> instead (visual ambiguity).',
      use_delete_or_backspace:
        'Use <kbd>delete</kbd> for forward delete, or <kbd>backspace</kbd> for the large delete key.',
      define_custom_modifier: 'This is not a built-in modifier. Define it in <code>custom_modifiers</code> first.',
      use_super_or_cmd: 'Use <kbd>super</kbd> (or <kbd>cmd</kbd> on macOS) instead.',
      use_ctrl: 'Use <kbd>ctrl</kbd> instead.',
      use_alt_or_opt: 'Use <kbd>alt</kbd> (or <kbd>opt</kbd> on macOS) instead.',
      use_super_or_win: 'Use <kbd>super</kbd> (or <kbd>win</kbd>) instead.',
    },
    edit_keymap: {
      changed_on_disk: 'The keymap file was changed outside this editor after it was loaded. Save your text over it?',
      overwrite: 'Overwrite',
      save: 'Save',
      saved: 'Saved',
      current_app: 'Current App',
      reveal_in_finder: 'Reveal in Finder',
      reveal_in_explorer: 'Reveal in File Explorer',
      docs: 'Docs',
      loading: 'Loading keymap...',
    },
    app_info: {
      title: 'Active App',
      app_name: 'App Name',
      bundle_id: 'Bundle ID',
      app_path: 'App Path',
      window_title: 'Window Title',
      position: 'Position',
      size: 'Size',
      copy_bundle_id: 'Copy Bundle ID',
      copy_path: 'Copy Path',
      pin: 'Pin on Top',
      unpin: 'Unpin',
      no_window: 'No focused window',
    },
  },
};
