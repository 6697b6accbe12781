// The component kit's parts the pages show, each imported by the page that shows it, with the
// kit's styles: a window that shows none of them loads neither.
import 'virtual:kit.css';
import { getCurrentInstance } from 'vue';
import ConfigProgrammatic from 'buefy/dist/esm/config.js';
import { DialogProgrammatic } from 'buefy/dist/esm/dialog.js';

ConfigProgrammatic.setOptions({
  defaultIconPack: 'mdi',
  customIconPacks: {
    'dv-icon': {
      iconPrefix: 'dv-icon-',
      sizes: { default: '', 'is-small': 'dv-icon-sm', 'is-medium': 'dv-icon-lg', 'is-large': 'dv-icon-32' },
    },
  },
});

export { BButton } from 'buefy/dist/esm/button.js';
export { BCheckbox } from 'buefy/dist/esm/checkbox.js';
export { BField } from 'buefy/dist/esm/field.js';
export { BIcon } from 'buefy/dist/esm/icon.js';
export { BInput } from 'buefy/dist/esm/input.js';
export { BProgress } from 'buefy/dist/esm/progress.js';
export { BSelect } from 'buefy/dist/esm/select.js';

// The kit's dialogs, opened in the calling component's app.
export const useDialog = () => new DialogProgrammatic(getCurrentInstance().appContext.app);
