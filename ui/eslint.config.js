// Lint for the pages, their tests and their scripts: the recommended JavaScript and TypeScript rules
// and the rules of hooks. Run by `npm test`, so a warning-free tree is part of a passing build.
import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

export default tseslint.config(
  { ignores: ['dist/', 'node_modules/', 'coverage/'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ['**/*.{ts,tsx}'],
    plugins: { 'react-hooks': reactHooks },
    rules: reactHooks.configs.recommended.rules,
  },
  {
    languageOptions: {
      ecmaVersion: 2022,
      globals: { ...globals.browser, ...globals.node },
    },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      // The same convention as the compiler's unused checks: a leading underscore marks a name that
      // is there for its position (a parameter, a loop variable) or to leave a member out of a rest.
      '@typescript-eslint/no-unused-vars': [
        'error',
        { argsIgnorePattern: '^_', varsIgnorePattern: '^_', caughtErrorsIgnorePattern: '^_', ignoreRestSiblings: true },
      ],
    },
  },
  {
    // Runs in the audio rendering scope, not in the page.
    files: ['**/*.worklet.js'],
    languageOptions: { globals: globals.audioWorklet },
  },
);
