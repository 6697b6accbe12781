// The generated keymap vocabulary, written afresh from the engine's tables before the unit tests.
import { generate } from '../../tools/make-vocabulary.mjs';

export default () => generate();
