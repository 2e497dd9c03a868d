// The same app with the names webpack's guide to caching gives
// ([name].[contenthash].js, a runtime chunk of its own): a build that wpack
// must refuse (exit 2), as some of these names are longer than a web name
// can be.
const config = require('./webpack.config.js');
const MiniCssExtractPlugin = require('mini-css-extract-plugin');

module.exports = {
  ...config,
  output: { path: config.output.path, filename: '[name].[contenthash].js', clean: true },
  optimization: { runtimeChunk: 'single' },
  plugins: [
    ...config.plugins.filter((plugin) => !(plugin instanceof MiniCssExtractPlugin)),
    new MiniCssExtractPlugin({ filename: '[name].[contenthash].css' }),
  ],
};
