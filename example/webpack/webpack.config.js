// Every path the build emits must fit the device's web names, which hold at
// most 29 characters. webpack names four kinds of file, each by an option of
// its own, and all four must be short: the entry scripts (output.filename),
// the chunks loaded later (output.chunkFilename), the extracted style sheets
// (MiniCssExtractPlugin's filename and chunkFilename) and the assets such as
// fonts and images (output.assetModuleFilename). The pages keep their names.
const path = require('node:path');
const HtmlWebpackPlugin = require('html-webpack-plugin');
const MiniCssExtractPlugin = require('mini-css-extract-plugin');

const page = (name, chunk) =>
  new HtmlWebpackPlugin({ template: `./src/${name}`, filename: name, chunks: [chunk] });

module.exports = {
  mode: 'production',
  entry: { main: './src/index.js', settings: './src/settings.js' },
  output: {
    path: path.resolve(__dirname, 'dist'),
    filename: 'j/[contenthash:8].js',
    chunkFilename: 'j/[contenthash:8].js',
    assetModuleFilename: 'a/[contenthash:8][ext]',
    clean: true,
  },
  module: {
    rules: [
      { test: /\.css$/, use: [MiniCssExtractPlugin.loader, 'css-loader'] },
      { test: /\.(woff2?|svg|png)$/, type: 'asset/resource' },
    ],
  },
  plugins: [
    page('index.html', 'main'),
    page('settings.html', 'settings'),
    new MiniCssExtractPlugin({ filename: 'c/[contenthash:8].css', chunkFilename: 'c/[contenthash:8].css' }),
  ],
};
